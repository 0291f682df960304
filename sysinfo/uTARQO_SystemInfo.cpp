#include "sysinfo/uTARQO_SystemInfo.h"

#include "common/Errors.h"
#include "platform/Registry.h"

#include <cstring>
#include <vector>

namespace {

// Read access to one key below a root. The key is closed when the accessor goes, also when a
// read has thrown.
class TRegistryAccessor {
public:
    explicit TRegistryAccessor(HKEY Root) : FRootKey(Root) {}
    ~TRegistryAccessor() { CloseKey(); }
    TRegistryAccessor(const TRegistryAccessor&) = delete;
    TRegistryAccessor& operator=(const TRegistryAccessor&) = delete;

    // Tries the rights from the widest read access down, keeping the first granted. When none
    // is, the key stays unopened and every read behaves as for a missing value.
    void OpenKeyReadOnly(const char* Key) {
        CloseKey();
        for (REGSAM rights :
             {KEY_READ, STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS,
              KEY_QUERY_VALUE}) {
            if (RegOpenKeyExA(FRootKey, Key, 0, rights, &FCurrentKey) == ERROR_SUCCESS)
                return;
            FCurrentKey = nullptr;
        }
    }

    void CloseKey() {
        if (FCurrentKey != nullptr) {
            RegCloseKey(FCurrentKey);
            FCurrentKey = nullptr;
        }
    }

    // A missing or empty value is the empty text. The text ends at its first NUL; nothing is
    // trimmed and environment references stay as they are.
    std::string ReadString(const std::string& Name) {
        DWORD type = REG_NONE;
        DWORD size = 0;
        if (RegQueryValueExA(FCurrentKey, Name.c_str(), nullptr, &type, nullptr, &size) !=
                ERROR_SUCCESS ||
            size == 0)
            return {};
        std::vector<uint8_t> buffer(size);
        if (RegQueryValueExA(FCurrentKey, Name.c_str(), nullptr, &type, buffer.data(), &size) !=
            ERROR_SUCCESS)
            Fail("Failed to get data for '%s'", Name);
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            Fail("Invalid data type for '%s'", Name);
        const char* text = reinterpret_cast<const char*>(buffer.data());
        return std::string(text, strnlen(text, size));
    }

    // A missing value, or one longer than 4 bytes, is an error.
    int32_t ReadInteger(const std::string& Name) {
        uint8_t data[4] = {};
        DWORD type = REG_NONE;
        DWORD size = sizeof data;
        if (RegQueryValueExA(FCurrentKey, Name.c_str(), nullptr, &type, data, &size) !=
            ERROR_SUCCESS)
            Fail("Failed to get data for '%s'", Name);
        if (type != REG_DWORD)
            Fail("Invalid data type for '%s'", Name);
        int32_t value;
        std::memcpy(&value, data, sizeof value);
        return value;
    }

private:
    [[noreturn]] static void Fail(const char* Pattern, const std::string& Name) {
        throw ERegistryException(FormatMessageText(Pattern, {Name}));
    }

    HKEY FRootKey;
    HKEY FCurrentKey = nullptr;
};

} // namespace

TCPU_Info::TCPU_Info() {
    LoadFromRegistry();
}

void TCPU_Info::LoadFromRegistry() {
    TRegistryAccessor registry(HKEY_LOCAL_MACHINE);
    registry.OpenKeyReadOnly("HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0");
    CPUName = registry.ReadString("ProcessorNameString");
    VendorID = registry.ReadString("VendorIdentifier");
    CoreID = registry.ReadString("Identifier");
    WindowsMHz = registry.ReadInteger("~Mhz");
}

TOS_Info::TOS_Info() {
    LoadFromRegistry();
}

void TOS_Info::LoadFromRegistry() {
    TRegistryAccessor registry(HKEY_LOCAL_MACHINE);
    registry.OpenKeyReadOnly("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
    OSName = registry.ReadString("ProductName");
    Version = registry.ReadString("CurrentVersion");
    Build = registry.ReadString("CurrentBuildNumber");
    RegisteredOwner = registry.ReadString("RegisteredOwner");
    RegisteredOrganization = registry.ReadString("RegisteredOrganization");
}
