#pragma once
// Access for the current user alone: a protected access list with one entry
// (the user), so nothing inherited from the folder lets others in.

#include <windows.h>

#include <string>

namespace platform::win32 {

class OwnerOnly final {
public:
    OwnerOnly();
    ~OwnerOnly();
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;

    // For CreateFileW / CreateDirectoryW; null when it could not be made
    // (the object then gets the folder's usual access).
    SECURITY_ATTRIBUTES* attributes() { return descriptor_ ? &attributes_ : nullptr; }
    PACL dacl() const { return dacl_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    PACL dacl_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

// The current user's SID as text ("S-1-5-21-..."); empty when unknown.
std::wstring current_user_sid();

}  // namespace platform::win32
