#pragma once
// The global hotkeys of the main window: the platform's key hook with the
// record's key map, reporting actions on the GUI thread.

#include <QObject>
#include <QString>

#include <memory>
#include <utility>

#include "json/json.h"

namespace platform {
class KeyHook;
}

class HotkeyHook final : public QObject {
    Q_OBJECT
public:
    explicit HotkeyHook(QObject* parent = nullptr);
    ~HotkeyHook() override;

    // Replaces the running hook with one for `hotkeys` (the record's map of
    // action to "F1" ... "F12"). Returns whether hotkeys are on, and the run
    // log's line: "热键已注册：F1/F2/..." or "热键注册失败：{reason}" (then
    // hotkeys stay off).
    std::pair<bool, QString> setup(const Json& hotkeys);

    void stop();
    bool running() const;

signals:
    // An action of a mapped key that was pressed; always emitted on the
    // thread this object lives in, once per press.
    void hotkey(const QString& action);

private:
    std::unique_ptr<platform::KeyHook> hook_;
};
