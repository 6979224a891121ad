// The shipped programs as Windows starts them: the application manifest that
// the loader reads from each built executable (parsed here by the system's
// own activation-context code, as at process start), and the PE header flag
// that marks it aware of terminal services.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "qvl32.h"
#include "testpaths.h"

namespace {

struct Program {
    const char* name;
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

std::string DistPath(const char* name) {
    const std::string dll = qvltest::kQvlDllPath;
    return dll.substr(0, dll.find_last_of('\\') + 1) + name;
}

// The manifest resource's bytes, as the program file holds them.
std::string ManifestText(const std::string& path) {
    const HMODULE file = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!file) return "(the file does not load)";
    std::string text = "(no manifest)";
    if (const HRSRC res = FindResourceA(file, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) { // RT_MANIFEST
        const HGLOBAL data = LoadResource(file, res);
        if (data) text.assign(static_cast<const char*>(LockResource(data)), SizeofResource(file, res));
    }
    FreeLibrary(file);
    return text;
}

// The activation context that process start makes from the program's
// manifest; INVALID_HANDLE_VALUE when the manifest cannot be parsed.
class ActivationContext {
public:
    explicit ActivationContext(const std::string& path) {
        ACTCTXA ctx{};
        ctx.cbSize = sizeof ctx;
        ctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        ctx.lpSource = path.c_str();
        ctx.lpResourceName = MAKEINTRESOURCEA(1);
        handle_ = CreateActCtxA(&ctx);
        error_ = handle_ == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    }
    ~ActivationContext() {
        if (handle_ != INVALID_HANDLE_VALUE) ReleaseActCtx(handle_);
    }
    ActivationContext(const ActivationContext&) = delete;
    ActivationContext& operator=(const ActivationContext&) = delete;

    HANDLE get() const { return handle_; }
    DWORD error() const { return error_; }

    // A windowsSettings value, as user32 asks for it; "(none)" when absent.
    std::wstring Setting(const wchar_t* ns, const wchar_t* name) const {
        wchar_t value[64] = {};
        SIZE_T len = 0;
        if (!QueryActCtxSettingsW(0, handle_, ns, name, value, std::size(value), &len)) return L"(none)";
        return value;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    DWORD error_ = 0;
};

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

class ProgramFile : public ::testing::TestWithParam<Program> {};

TEST_P(ProgramFile, RunsAsTheInvokerOnEverySupportedWindows) {
    const std::string path = DistPath(GetParam().name);
    const ActivationContext ctx(path);
    ASSERT_NE(ctx.get(), INVALID_HANDLE_VALUE)
        << path << ": no manifest Windows can read (error " << ctx.error() << ")\n"
        << ManifestText(path);

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION runLevel{};
    ASSERT_TRUE(QueryActCtxW(0, ctx.get(), nullptr, RunlevelInformationInActivationContext, &runLevel, sizeof runLevel,
                             nullptr));
    EXPECT_EQ(runLevel.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER) << "requestedExecutionLevel";
    EXPECT_EQ(runLevel.UiAccess, 0u) << "uiAccess";

    // Vista, 7, 8, 8.1, and 10 (which stands for 11 too): every version
    // later than Vista would otherwise run the program as if for Vista.
    const GUID kSupported[] = {
        {0xe2011457, 0x1546, 0x43c5, {0xa5, 0xfe, 0x00, 0x8d, 0xee, 0xe3, 0xd3, 0xf0}},
        {0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}},
        {0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}},
        {0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}},
        {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}},
    };
    // Windows 10 1903 and later (and Wine) give each entry a MaxVersionTested
    // and align them on 8 bytes; older versions, and this compiler's headers,
    // know the shorter entry. The size of the answer tells which it is.
    BYTE buffer[1024] = {};
    SIZE_T size = 0;
    ASSERT_TRUE(
        QueryActCtxW(0, ctx.get(), nullptr, CompatibilityInformationInActivationContext, buffer, sizeof buffer, &size));
    DWORD count;
    std::memcpy(&count, buffer, sizeof count);
    std::size_t first = 0, stride = 0;
    if (size == 4 + count * 20)
        first = 4, stride = 20; // GUID, type
    else if (size == 8 + count * 32)
        first = 8, stride = 32; // GUID, type, padding, MaxVersionTested
    ASSERT_NE(stride, 0u) << count << " entries in " << size << " bytes";
    std::vector<GUID> listed;
    for (DWORD i = 0; i < count; ++i) {
        GUID id;
        DWORD type;
        std::memcpy(&id, buffer + first + i * stride, sizeof id);
        std::memcpy(&type, buffer + first + i * stride + sizeof id, sizeof type);
        if (type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS) listed.push_back(id);
    }
    ASSERT_EQ(listed.size(), std::size(kSupported)) << "supportedOS entries";
    for (std::size_t i = 0; i < listed.size(); ++i)
        EXPECT_TRUE(IsEqualGUID(listed[i], kSupported[i])) << "supportedOS entry " << i;
}

TEST_P(ProgramFile, IsAwareOfTheSystemDpiButNotPerMonitor) {
    const ActivationContext ctx(DistPath(GetParam().name));
    ASSERT_NE(ctx.get(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Narrow(ctx.Setting(nullptr, L"dpiAware")), "true");
    EXPECT_EQ(Narrow(ctx.Setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness")), "system");
}

TEST_P(ProgramFile, NamesItselfWithTheVersionAndArchitectureOfTheBuild) {
    const std::string text = ManifestText(DistPath(GetParam().name));
    const std::string name = std::string(GetParam().name).substr(0, std::strlen(GetParam().name) - 4);
    const std::string identity = "name=\"Quorvel." + name + "\" version=\"" QVL32_VERSION_STRING ".0\"";
    EXPECT_NE(text.find(identity), std::string::npos) << "expected " << identity << " in\n" << text;
    const char* arch = sizeof(void*) == 8 ? "processorArchitecture=\"amd64\"" : "processorArchitecture=\"x86\"";
    EXPECT_NE(text.find(arch), std::string::npos) << "expected " << arch << " in\n" << text;
}

// Without the flag, a terminal server gives the program a per-user Windows
// directory, and with it a QVL32.INI and a user file of each user's own.
TEST_P(ProgramFile, IsMarkedAwareOfTerminalServices) {
    const std::string path = DistPath(GetParam().name);
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    std::vector<BYTE> head(4096);
    DWORD got = 0;
    const BOOL read = ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &got, nullptr);
    CloseHandle(file);
    ASSERT_TRUE(read);
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, head.data(), sizeof dos);
    ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
    ASSERT_LT(static_cast<DWORD>(dos.e_lfanew) + sizeof(IMAGE_NT_HEADERS64), got);
    // DllCharacteristics lies at another offset in the 32- and the 64-bit optional header.
    const BYTE* nt = head.data() + dos.e_lfanew;
    WORD magic, characteristics;
    std::memcpy(&magic, nt + offsetof(IMAGE_NT_HEADERS32, OptionalHeader.Magic), sizeof magic);
    const std::size_t at = magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC
                               ? offsetof(IMAGE_NT_HEADERS64, OptionalHeader.DllCharacteristics)
                               : offsetof(IMAGE_NT_HEADERS32, OptionalHeader.DllCharacteristics);
    std::memcpy(&characteristics, nt + at, sizeof characteristics);
    EXPECT_NE(characteristics & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE, 0)
        << path << ": DllCharacteristics 0x" << std::hex << characteristics;
}

const Program kPrograms[] = {{"Pilotex.exe"}, {"qvladm.exe"}};
INSTANTIATE_TEST_SUITE_P(Dist, ProgramFile, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& p) {
                             std::string n = p.param.name;
                             return n.substr(0, n.find('.'));
                         });

} // namespace
