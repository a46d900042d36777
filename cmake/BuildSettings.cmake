# Values that belong to a build rather than to the code: provider hosts and
# key consoles. They end up in one generated header (build_settings.h).
set(SOLVARA_DEEPSEEK_HOST       "api.deepseek.com"           CACHE STRING "DeepSeek API host")
set(SOLVARA_DEEPSEEK_CONSOLE    "platform.deepseek.com/api_keys" CACHE STRING "DeepSeek key console")
set(SOLVARA_ALIBABA_HOST        "dashscope.aliyuncs.com"     CACHE STRING "Alibaba Bailian API host")
set(SOLVARA_ALIBABA_CONSOLE     "bailian.console.aliyun.com" CACHE STRING "Alibaba Bailian key console")
set(SOLVARA_ZHIPU_HOST          "open.bigmodel.cn"           CACHE STRING "Zhipu GLM API host")
set(SOLVARA_ZHIPU_CONSOLE       "open.bigmodel.cn/usercenter/apikeys" CACHE STRING "Zhipu key console")
set(SOLVARA_MOONSHOT_HOST       "api.moonshot.cn"            CACHE STRING "Moonshot Kimi API host")
set(SOLVARA_MOONSHOT_CONSOLE    "platform.moonshot.cn/console/api-keys" CACHE STRING "Moonshot key console")
set(SOLVARA_SILICONFLOW_HOST    "api.siliconflow.cn"         CACHE STRING "SiliconFlow API host")
set(SOLVARA_SILICONFLOW_CONSOLE "cloud.siliconflow.cn/account/ak" CACHE STRING "SiliconFlow key console")

# The companion web service (papers, dashboards, sync, updates): an http(s)
# origin, optionally with a path, without a trailing "/". A configuration
# may point a self-hosted service elsewhere (service_base).
set(SOLVARA_SERVICE_BASE "https://solvara.app" CACHE STRING "Base URL of the companion web service")
if(NOT SOLVARA_SERVICE_BASE MATCHES "^https?://[^/?#@ ]+(/[^?#@ ]*[^/?#@ ])?$")
  message(FATAL_ERROR "SOLVARA_SERVICE_BASE \"${SOLVARA_SERVICE_BASE}\" is not an http(s) URL without a trailing \"/\", query or user name")
endif()
