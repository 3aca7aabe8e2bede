// Reads the VERSIONINFO resource of each DLL named on the command line, as
// Explorer's file properties and crash reporters do, and checks it against
// the version of rtvoice/RtVoiceVersion.h: the numeric file and product
// versions, and the strings product, file and product version, company and
// original file name. The exit code is the number of failed checks.
#include <rtvoice/RtVoiceVersion.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int failures = 0;

void Fail(const char* dll, const std::string& what)
{
    std::printf("FAIL %s: %s\n", dll, what.c_str());
    ++failures;
}

std::string Narrow(const wchar_t* text)
{
    std::string out;
    for (; *text != 0; ++text)
        out += *text < 128 ? static_cast<char>(*text) : '?';
    return out;
}

// The string value `name` of the US English, Unicode block, or "" with a
// failure when it is missing.
std::string StringValue(const char* dll, std::vector<char>& info, const char* name)
{
    std::wstring path = L"\\StringFileInfo\\040904B0\\";
    for (const char* c = name; *c != 0; ++c)
        path += static_cast<wchar_t>(*c);
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || value == nullptr || length == 0) {
        Fail(dll, std::string("no string ") + name);
        return "";
    }
    return Narrow(static_cast<const wchar_t*>(value));
}

void Expect(const char* dll, const char* name, const std::string& got, const std::string& want)
{
    if (got != want)
        Fail(dll, std::string(name) + " is \"" + got + "\", expected \"" + want + "\"");
}

void CheckDll(const char* dll)
{
    const DWORD size = GetFileVersionInfoSizeA(dll, nullptr);
    if (size == 0) {
        Fail(dll, "no version resource (GetFileVersionInfoSize: error " + std::to_string(GetLastError()) + ")");
        return;
    }
    std::vector<char> info(size);
    if (!GetFileVersionInfoA(dll, 0, size, info.data())) {
        Fail(dll, "GetFileVersionInfo failed");
        return;
    }
    void* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), L"\\", &fixed, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
        Fail(dll, "no fixed file information");
        return;
    }
    const VS_FIXEDFILEINFO& v = *static_cast<const VS_FIXEDFILEINFO*>(fixed);
    const DWORD ms = (RTVOICE_VERSION_MAJOR << 16) | RTVOICE_VERSION_MINOR;
    const DWORD ls = static_cast<DWORD>(RTVOICE_VERSION_PATCH) << 16;
    if (v.dwSignature != 0xFEEF04BD)
        Fail(dll, "bad fixed file information signature");
    if (v.dwFileVersionMS != ms || v.dwFileVersionLS != ls || v.dwProductVersionMS != ms ||
        v.dwProductVersionLS != ls) {
        char text[160];
        std::snprintf(text, sizeof text, "numeric versions %lu.%lu.%lu.%lu / %lu.%lu.%lu.%lu, expected %s.0",
                      v.dwFileVersionMS >> 16, v.dwFileVersionMS & 0xFFFF, v.dwFileVersionLS >> 16,
                      v.dwFileVersionLS & 0xFFFF, v.dwProductVersionMS >> 16, v.dwProductVersionMS & 0xFFFF,
                      v.dwProductVersionLS >> 16, v.dwProductVersionLS & 0xFFFF, RTVOICE_VERSION_STRING);
        Fail(dll, text);
    }
    if (v.dwFileType != VFT_DLL)
        Fail(dll, "file type is not a DLL");

    std::string base = dll;
    const size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos)
        base.erase(0, slash + 1);
    Expect(dll, "ProductName", StringValue(dll, info, "ProductName"), "rtvoice");
    Expect(dll, "FileVersion", StringValue(dll, info, "FileVersion"), RTVOICE_VERSION_STRING);
    Expect(dll, "ProductVersion", StringValue(dll, info, "ProductVersion"), RTVOICE_VERSION_STRING);
    Expect(dll, "OriginalFilename", StringValue(dll, info, "OriginalFilename"), base);
    Expect(dll, "CompanyName", StringValue(dll, info, "CompanyName"), "The rtvoice project");
    if (StringValue(dll, info, "FileDescription").empty())
        Fail(dll, "empty FileDescription");
    std::printf("%s: %s %s\n", base.c_str(), StringValue(dll, info, "ProductName").c_str(),
                StringValue(dll, info, "FileVersion").c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::printf("usage: version_info_check DLL...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i)
        CheckDll(argv[i]);
    return failures;
}
