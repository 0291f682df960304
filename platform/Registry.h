#pragma once
// A read-only registry below HKEY_LOCAL_MACHINE, with the three calls the system-information
// records use. Keys and typed values live in a TRegistryTree: the live tree is rebuilt from
// the machine (/proc, /sys, os-release, uname, the user database) each time a key is opened
// from HKEY_LOCAL_MACHINE, so every reader sees the values of that moment; a test can put a
// tree of its own in its place.
//
// Calls return status codes rather than throwing, like the system calls they stand in for;
// turning a failure into an error message is the caller's business.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using LONG = int32_t;
using DWORD = uint32_t;
using REGSAM = uint32_t;

// An open key. Only the registry calls look inside.
struct TRegistryKey;
using HKEY = TRegistryKey*;

// The one root key. It is always open and need not be closed.
extern const HKEY HKEY_LOCAL_MACHINE;

// Status codes.
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

// Access rights. Only the read rights can be granted; anything that would write is refused.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM STANDARD_RIGHTS_READ = 0x00020000;
constexpr REGSAM KEY_READ =
    STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;

// Opens SubKey below Key ("A\B\C"; empty opens Key itself again) with the Desired rights.
// On success *Result holds a new handle for RegCloseKey; on failure it is null.
LONG RegOpenKeyExA(HKEY Key, const char* SubKey, DWORD Options, REGSAM Desired, HKEY* Result);

// Reads the value ValueName (null or empty: the key's default value) of an open key.
// Type, if given, receives the value's type. With Data null, *DataSize receives the size of
// the data. Otherwise *DataSize is the size of the buffer Data: if the data fit they are copied
// and *DataSize becomes their size; if not, the result is ERROR_MORE_DATA and *DataSize the
// size needed. Reserved must be null. The key needs KEY_QUERY_VALUE.
LONG RegQueryValueExA(HKEY Key, const char* ValueName, DWORD* Reserved, DWORD* Type, uint8_t* Data,
                      DWORD* DataSize);

// Closes a handle from RegOpenKeyExA. Closing HKEY_LOCAL_MACHINE does nothing.
LONG RegCloseKey(HKEY Key);

struct TRegistryValue {
    DWORD Type = REG_NONE;
    std::vector<uint8_t> Data;
};

// Keys by their full path below the root, each with its typed values. Key paths and value
// names are matched without regard to ASCII case. Adding a value creates its key and every
// key above it.
class TRegistryTree {
public:
    void AddKey(const std::string& Path);
    // Stores Text followed by one NUL, as a string value is stored.
    void SetString(const std::string& Path, const std::string& Name, const std::string& Text,
                   DWORD Type = REG_SZ);
    void SetDword(const std::string& Path, const std::string& Name, DWORD Value);
    void SetRaw(const std::string& Path, const std::string& Name, DWORD Type,
                std::vector<uint8_t> Data);

    bool HasKey(const std::string& Path) const;
    // Null when the key or the value does not exist.
    const TRegistryValue* FindValue(const std::string& Path, const std::string& Name) const;

private:
    struct TCaseLess {
        bool operator()(const std::string& A, const std::string& B) const;
    };
    using TValues = std::map<std::string, TRegistryValue, TCaseLess>;
    std::map<std::string, TValues, TCaseLess> FKeys;
};

// ---- Seams for tests ----

// Puts Tree in place of the live one for every key opened from now on; null goes back to the
// live tree.
void RegistryUseTree(std::shared_ptr<const TRegistryTree> Tree);

// Makes every open that asks for any of Rights fail with ERROR_ACCESS_DENIED; 0 denies nothing.
void RegistryDenyAccess(REGSAM Rights);

// Handles opened by RegOpenKeyExA and not yet closed.
int RegistryOpenKeyCount();

// One registry call, as reported to the call hook. Path is the full key path (for a query, the
// path of the key asked).
enum class TRegistryCallKind { Open, Query, Close };
struct TRegistryCall {
    TRegistryCallKind Kind;
    std::string Path;
    std::string ValueName; // queries only
    REGSAM Access = 0;     // opens only
    LONG Result = ERROR_SUCCESS;
};

// Called after every registry call; an empty function (the default) reports nothing.
void RegistrySetCallHook(std::function<void(const TRegistryCall&)> Hook);
