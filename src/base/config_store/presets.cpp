// The provider and vision-model tables the settings page offers.

#include "build_settings.h"
#include "config_store/configuration.h"

namespace config_store {

namespace {

std::string https(const char* host, const char* path = "") { return std::string("https://") + host + path; }

}  // namespace

const std::vector<Provider>& PROVIDERS() {
    using namespace build_settings;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The row for other OpenAI-compatible services leaves its address and both models
    // empty, as they depend on the service.
    static const std::vector<Provider> table = {
        {"DeepSeek 官方", https(kDeepSeekHost, "/v1"), "deepseek-chat", "deepseek-flash",
         "Key 以 sk- 开头，" + https(kDeepSeekConsole) +
             "；看图用 deepseek-flash（旧名 deepseek-v4-flash-vision-exp 也兼容）"},
        {"阿里百炼（通义千问）", https(kAlibabaHost, "/compatible-mode/v1"), "qwen-plus", "qwen-vl-max",
         https(kAlibabaConsole) + " 获取 sk- 开头的 Key（支持图片）"},
        {"智谱 GLM", https(kZhipuHost, "/api/paas/v4"), "glm-4-plus", "glm-4v-plus",
         https(kZhipuConsole) + " 获取（glm-4v 支持图片）"},
        {"月之暗面 Kimi", https(kMoonshotHost, "/v1"), "moonshot-v1-32k", "moonshot-v1-8k-vision-preview",
         https(kMoonshotConsole) + " 获取（vision 版支持图片）"},
        {"硅基流动 SiliconFlow", https(kSiliconFlowHost, "/v1"), "deepseek-ai/DeepSeek-V3",
         "Qwen/Qwen2.5-VL-72B-Instruct", https(kSiliconFlowConsole) + " 获取，送免费额度（支持图片）"},
        {"OpenAI 兼容（中转/其他）", "", "", "", "填中转站的 Key，端点一般以 /v1 结尾"},
        {"Ollama 本地（免费）", "http://127.0.0.1:11434/v1", "qwen2.5vl:7b", "qwen2.5vl:7b",
         "本地模型不需要真 Key，随便填 ollama（qwen2.5vl 支持图片）"},
    };
    return table;
}

// Kept by hand apart from the table in PROVIDERS(): each vision model named there is repeated here
// beside a few more, and nothing links the two, so a model added there needs its own entry here.
const std::vector<std::string>& VISION_PRESETS() {
    static const std::vector<std::string> list = {
        "deepseek-flash", "deepseek-v4-flash-vision-exp", "qwen-vl-max", "qwen-vl-plus", "glm-4v-plus",
        "moonshot-v1-8k-vision-preview", "Qwen/Qwen2.5-VL-72B-Instruct", "gpt-4o-mini", "qwen2.5vl:7b",
    };
    return list;
}

}  // namespace config_store
