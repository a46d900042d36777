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

# Updates: the release repository ("owner/name") and the origin of the API
# that names its latest release (a test stand-in on 127.0.0.1 takes its place
# in the tests' own requests).
set(SOLVARA_RELEASE_REPO "solvara/solvara-pc" CACHE STRING "Release repository (owner/name)")
set(SOLVARA_RELEASES_API "https://api.github.com" CACHE STRING "Origin of the releases API, without a trailing \"/\"")
if(NOT SOLVARA_RELEASE_REPO MATCHES "^[A-Za-z0-9_.-]+/[A-Za-z0-9_.-]+$")
  message(FATAL_ERROR "SOLVARA_RELEASE_REPO \"${SOLVARA_RELEASE_REPO}\" is not owner/name")
endif()
if(NOT SOLVARA_RELEASES_API MATCHES "^https?://[^/?#@ ]+$")
  message(FATAL_ERROR "SOLVARA_RELEASES_API \"${SOLVARA_RELEASES_API}\" is not an http(s) origin")
endif()

# The About page: the makers' feedback address and the authors' line.
set(SOLVARA_FEEDBACK_EMAIL "feedback@solvara.app" CACHE STRING "Feedback e-mail address")
set(SOLVARA_AUTHORS "Solvara 开发组" CACHE STRING "The authors' line of the About page")
