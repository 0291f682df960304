/*
 * Serves registry reads from in-memory trees. RegOpenKeyExA joins the path, picks a tree, checks
 * existence and rights, and hands out a heap-allocated handle; RegQueryValueExA reads through it
 * and RegCloseKey frees it. A key opened below another inherits its snapshot, while the root looks
 * up the current tree at each use. The open handles, the test tree, the denied rights and the hook
 * sit in one shared state.
 */
#include "platform/Registry.h"

#include "platform/LiveRegistry.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

// An open key: the tree it was opened in, kept alive for the handle's life so that every read
// through one handle sees the same snapshot, its path and the rights it was granted.
struct TRegistryKey {
    std::shared_ptr<const TRegistryTree> Tree; // null for the root: resolved on each use
    std::string Path;
    REGSAM Access = 0;
};

namespace {

TRegistryKey LocalMachineRoot{nullptr, "", KEY_READ};

// Everything this layer grants; a request for anything else (writing, above all) is refused.
constexpr REGSAM GrantableRights = KEY_READ | KEY_WOW64_64KEY | KEY_WOW64_32KEY;

struct TRegistryState {
    std::shared_ptr<const TRegistryTree> TestTree;
    REGSAM DeniedRights = 0;
    std::set<HKEY> OpenKeys;
    std::function<void(const TRegistryCall&)> Hook;
};

// A function-local static is built on first use, so the state is ready even for a call made while
// other globals are still being initialised.
TRegistryState& State() {
    static TRegistryState state;
    return state;
}

char LowerAscii(char C) {
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

// "A\\B\" and "\A\B" both name "A\B": empty path components are dropped.
std::string NormalisePath(const std::string& Path) {
    std::string result;
    size_t start = 0;
    // The <= lets the last component be handled too: for "A\B" the final pass starts at 2, finds
    // no further backslash and takes the end of the text as its limit. A component is copied only
    // if it is not empty, so doubled, leading and trailing backslashes vanish.
    while (start <= Path.size()) {
        size_t end = Path.find('\\', start);
        if (end == std::string::npos)
            end = Path.size();
        if (end > start) {
            if (!result.empty())
                result += '\\';
            result.append(Path, start, end - start);
        }
        start = end + 1;
    }
    return result;
}

std::string JoinPath(const std::string& Parent, const char* SubKey) {
    if (SubKey == nullptr || *SubKey == '\0')
        return Parent;
    return NormalisePath(Parent + '\\' + SubKey);
}

// Compares the pointer's value without dereferencing it, so callers can reject an unknown handle
// before they touch its fields.
bool IsValid(HKEY Key) {
    return Key == HKEY_LOCAL_MACHINE || State().OpenKeys.count(Key) != 0;
}

// The tree a handle reads: its own snapshot, or for the root the current one.
std::shared_ptr<const TRegistryTree> TreeOf(HKEY Key) {
    if (Key->Tree)
        return Key->Tree;
    if (State().TestTree)
        return State().TestTree;
    return BuildLiveRegistryTree();
}

// Passes the finished call to the hook and returns its result, which lets each exit path report
// and return in one statement.
LONG Report(TRegistryCall Call) {
    if (State().Hook)
        State().Hook(Call);
    return Call.Result;
}

} // namespace

const HKEY HKEY_LOCAL_MACHINE = &LocalMachineRoot;

bool TRegistryTree::TCaseLess::operator()(const std::string& A, const std::string& B) const {
    // Both sides are folded to lower case for the comparison only; the maps keep the spelling a
    // key was first added with.
    return std::lexicographical_compare(A.begin(), A.end(), B.begin(), B.end(), [](char X, char Y) {
        return LowerAscii(X) < LowerAscii(Y);
    });
}

void TRegistryTree::AddKey(const std::string& Path) {
    std::string path = NormalisePath(Path);
    FKeys[""];
    // Creates each ancestor before the key itself: "A\B\C" adds "A", then "A\B", and the whole
    // path after the loop. Indexing the map leaves an existing key and its values as they were.
    for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
        FKeys[path.substr(0, at)];
    FKeys[path];
}

void TRegistryTree::SetString(const std::string& Path, const std::string& Name,
                              const std::string& Text, DWORD Type) {
    std::vector<uint8_t> data(Text.begin(), Text.end());
    data.push_back(0);
    SetRaw(Path, Name, Type, std::move(data));
}

void TRegistryTree::SetDword(const std::string& Path, const std::string& Name, DWORD Value) {
    // The four bytes are stored in the machine's own byte order, so a reader can copy them
    // straight back into a DWORD.
    std::vector<uint8_t> data(sizeof Value);
    std::memcpy(data.data(), &Value, sizeof Value);
    SetRaw(Path, Name, REG_DWORD, std::move(data));
}

void TRegistryTree::SetRaw(const std::string& Path, const std::string& Name, DWORD Type,
                           std::vector<uint8_t> Data) {
    AddKey(Path);
    // A value set twice under one name, in whatever ASCII case, takes the later type and data.
    FKeys[NormalisePath(Path)].insert_or_assign(Name, TRegistryValue{Type, std::move(Data)});
}

bool TRegistryTree::HasKey(const std::string& Path) const {
    return FKeys.count(NormalisePath(Path)) != 0;
}

const TRegistryValue* TRegistryTree::FindValue(const std::string& Path,
                                               const std::string& Name) const {
    auto key = FKeys.find(NormalisePath(Path));
    if (key == FKeys.end())
        return nullptr;
    auto value = key->second.find(Name);
    return value == key->second.end() ? nullptr : &value->second;
}

LONG RegOpenKeyExA(HKEY Key, const char* SubKey, DWORD /*Options*/, REGSAM Desired, HKEY* Result) {
    if (Result == nullptr)
        return ERROR_INVALID_PARAMETER;
    *Result = nullptr;
    if (!IsValid(Key))
        return Report({TRegistryCallKind::Open, "", "", Desired, ERROR_INVALID_HANDLE});

    std::string path = JoinPath(Key->Path, SubKey);
    // An open below an existing handle shares that handle's tree, and the new key then holds its
    // own reference, so the parent may be closed first.
    std::shared_ptr<const TRegistryTree> tree = TreeOf(Key);
    LONG status = ERROR_SUCCESS;
    // Existence is checked before rights, so a missing key gives ERROR_FILE_NOT_FOUND even if the
    // rights asked for would be refused. *Result was cleared earlier and stays null on both
    // failures.
    if (!tree->HasKey(path))
        status = ERROR_FILE_NOT_FOUND;
    else if ((Desired & ~GrantableRights) != 0 || (Desired & State().DeniedRights) != 0)
        status = ERROR_ACCESS_DENIED;
    else {
        *Result = new TRegistryKey{std::move(tree), path, Desired};
        // Registering the pointer is what makes it valid for later calls and counts it as open.
        State().OpenKeys.insert(*Result);
    }
    return Report({TRegistryCallKind::Open, path, "", Desired, status});
}

LONG RegQueryValueExA(HKEY Key, const char* ValueName, DWORD* Reserved, DWORD* Type, uint8_t* Data,
                      DWORD* DataSize) {
    const std::string name = ValueName == nullptr ? "" : ValueName;
    if (!IsValid(Key))
        return Report({TRegistryCallKind::Query, "", name, 0, ERROR_INVALID_HANDLE});

    TRegistryCall call{TRegistryCallKind::Query, Key->Path, name, 0, ERROR_SUCCESS};
    if (Reserved != nullptr || (Data != nullptr && DataSize == nullptr))
        call.Result = ERROR_INVALID_PARAMETER;
    else if ((Key->Access & KEY_QUERY_VALUE) == 0)
        call.Result = ERROR_ACCESS_DENIED;
    if (call.Result != ERROR_SUCCESS)
        return Report(call);

    // This local reference must outlive the use of the value pointer below: for the root the tree
    // may have been built just for this call, with no other owner.
    std::shared_ptr<const TRegistryTree> tree = TreeOf(Key);
    const TRegistryValue* value = tree->FindValue(Key->Path, name);
    if (value == nullptr) {
        call.Result = ERROR_FILE_NOT_FOUND;
        return Report(call);
    }
    if (Type != nullptr)
        *Type = value->Type;
    // The size of a string value includes its NUL. "Linux" takes 6 bytes, so a 5-byte buffer is
    // left untouched, the result is ERROR_MORE_DATA and *DataSize becomes 6; the type has been
    // delivered by then.
    const auto size = static_cast<DWORD>(value->Data.size());
    if (Data != nullptr) {
        if (*DataSize < size)
            call.Result = ERROR_MORE_DATA;
        else
            std::copy(value->Data.begin(), value->Data.end(), Data);
    }
    if (DataSize != nullptr)
        *DataSize = size;
    return Report(call);
}

LONG RegCloseKey(HKEY Key) {
    if (Key == HKEY_LOCAL_MACHINE)
        return ERROR_SUCCESS;
    // Erasing doubles as the validity check, so the key is deleted only if it was registered as
    // open.
    if (State().OpenKeys.erase(Key) == 0)
        return Report({TRegistryCallKind::Close, "", "", 0, ERROR_INVALID_HANDLE});
    // The path is moved out before the delete because the report still needs it.
    std::string path = std::move(Key->Path);
    delete Key;
    return Report({TRegistryCallKind::Close, std::move(path), "", 0, ERROR_SUCCESS});
}

void RegistryUseTree(std::shared_ptr<const TRegistryTree> Tree) {
    State().TestTree = std::move(Tree);
}

void RegistryDenyAccess(REGSAM Rights) {
    State().DeniedRights = Rights;
}

int RegistryOpenKeyCount() {
    return static_cast<int>(State().OpenKeys.size());
}

void RegistrySetCallHook(std::function<void(const TRegistryCall&)> Hook) {
    State().Hook = std::move(Hook);
}
