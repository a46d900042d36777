#include "hotkeys/hotkey_hook.h"

#include <QMetaObject>

#include "hotkeys/hotkey_map.h"
#include "platform.h"

HotkeyHook::HotkeyHook(QObject* parent) : QObject(parent) {}

// The hook thread posts to this object: it must be joined before the object
// goes, and posts still queued then are dropped with it.
HotkeyHook::~HotkeyHook() { stop(); }

void HotkeyHook::stop() { hook_.reset(); }

bool HotkeyHook::running() const { return hook_ && hook_->running(); }

std::pair<bool, QString> HotkeyHook::setup(const Json& hotkeys) {
    // One hook at a time, so a press is reported once however often the
    // keys were registered.
    stop();
    const auto map = hotkeys::key_map(hotkeys);
    auto hook = std::make_unique<platform::KeyHook>();
    const platform::Result started = hook->start([this, map](const std::string& key) {
        const auto it = map.find(key);
        if (it == map.end()) return;
        const QString action = QString::fromStdString(it->second);
        QMetaObject::invokeMethod(this, [this, action] { emit hotkey(action); }, Qt::QueuedConnection);
    });
    if (!started.first) return {false, QStringLiteral("热键注册失败：") + QString::fromStdString(started.second)};
    hook_ = std::move(hook);
    return {true, QStringLiteral("热键已注册：") + hotkeys::shown_keys(hotkeys)};
}
