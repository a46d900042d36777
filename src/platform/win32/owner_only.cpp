/*
 * Builds a security descriptor that names the current user alone and puts it on new or existing
 * files. The OwnerOnly constructor writes the user's SID into an SDDL string and has the system
 * parse that into a descriptor. Code that creates a file or folder passes attributes() along,
 * while make_private sets dacl() on a path that already exists. Both pointers lead into the
 * object, so it must outlive the call that uses them.
 */
#include "win32/owner_only.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform.h"
#include "win32/wide.h"

namespace platform::win32 {

std::wstring current_user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    // Asks only for the size: the SID lies behind TOKEN_USER in the same buffer, so
    // sizeof(TOKEN_USER) would be too little.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size ? size : 1);
    std::wstring out;
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        wchar_t* text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text) && text) {
            out = text;
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return out;
}

OwnerOnly::OwnerOnly() {
    const std::wstring sid = current_user_sid();
    if (sid.empty()) return;
    // P: protected; OICI: folders pass the entry on to what is made in them.
    const std::wstring sddl = L"D:P(A;OICI;FA;;;" + sid + L")";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) {
        descriptor_ = nullptr;
        return;
    }
    BOOL present = FALSE, defaulted = FALSE;
    // dacl_ points into the descriptor and is freed with it, never by itself.
    if (!GetSecurityDescriptorDacl(descriptor_, &present, &dacl_, &defaulted) || !present) dacl_ = nullptr;
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = FALSE;
}

OwnerOnly::~OwnerOnly() {
    if (descriptor_) LocalFree(descriptor_);
}

}  // namespace platform::win32

namespace platform {

bool make_private(const std::string& path) {
    // Opened as it is: a link is looked at itself, never followed.
    HANDLE h = CreateFileW(win32::widen(path).c_str(), READ_CONTROL | WRITE_DAC,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = false;
    BY_HANDLE_FILE_INFORMATION info{};
    win32::OwnerOnly owner_only;
    // Checked on the open handle, so what is looked at is what gets changed. A null list must not
    // reach SetSecurityInfo, which would take it as full access for everyone.
    if (GetFileInformationByHandle(h, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        owner_only.dacl()) {
        ok = SetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                             nullptr, nullptr, owner_only.dacl(), nullptr) == ERROR_SUCCESS;
    }
    CloseHandle(h);
    return ok;
}

}  // namespace platform
