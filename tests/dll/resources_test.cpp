// The dialog templates and the product icon, read out of the built DLL the way
// the dialog manager reads them: by name, in English (United Kingdom), and
// parsed from the classic DLGTEMPLATE / DLGITEMTEMPLATE bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/library.h"

using namespace qvltest;

namespace {

// Compares the dialog templates and icon 119 in the built DLL with values written out here. For a
// dialog, LoadBytes finds the raw bytes, Reader walks them, and ReadDialog turns them into a
// Dialog that the DialogTemplate tests hold against an entry of kTemplates. The icon test also
// goes through LoadBytes and Reader, from the group directory to the image it names. The bytes are
// borrowed from the loaded module, so the Library object has to stay alive while they are read.
// Reads must follow the layout in order, since strings of varying length shift what comes after
// them.
constexpr WORD kEnglishUK = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_UK);

// ---------------------------------------------------------------------------
// Reading resource bytes
// ---------------------------------------------------------------------------

// Little-endian reads over one resource. A read past the end yields zeros and
// marks the reader, so a template that is cut short cannot pass for a whole one.
class Reader {
public:
    // Keeps only the pointer; the caller owns the bytes and must keep them valid for as long as it
    // reads.
    Reader(const BYTE* data, size_t size) : data_(data), size_(size) {}

    // The other reads are built on this one, so the bounds check here covers them too.
    BYTE Byte() {
        if (pos_ + 1 > size_) return Overrun();
        return data_[pos_++];
    }
    // The two reads are separate statements because the operands of | have no fixed order of
    // evaluation. The bytes 34 12 give 0x1234.
    WORD Word() {
        const WORD lo = Byte();
        const WORD hi = Byte();
        return static_cast<WORD>(lo | hi << 8);
    }
    // Both halves are held as DWORD so that the shift by 16 is unsigned and a set top bit, as in
    // WS_POPUP, does no harm.
    DWORD Dword() {
        const DWORD lo = Word();
        const DWORD hi = Word();
        return lo | hi << 16;
    }
    short Short() { return static_cast<short>(Word()); }
    // Items of a classic template start on a DWORD boundary of the template.
    void AlignDword() {
        // Rounds up to the next multiple of four, counted from the start of the resource: 30
        // becomes 32, and 32 stays 32. Landing exactly on the end is allowed here; the next read
        // then marks the overrun.
        const size_t aligned = (pos_ + 3) & ~size_t{3};
        if (aligned > size_)
            Overrun();
        else
            pos_ = aligned;
    }
    // A zero-terminated UTF-16 string; ASCII is kept, anything else shown as \uXXXX.
    std::string Text() { return TextFrom(Word()); }
    // Takes the first word from the caller, because ReadNameOrOrdinal has already consumed it to
    // look for the ordinal marker. The loop also stops on an overrun, so a string that lacks its
    // terminator ends with the data, and a last word with only one byte present is not added.
    std::string TextFrom(WORD first) {
        std::string s;
        for (WORD c = first; c != 0 && !overrun_; c = Word()) {
            if (c >= 0x20 && c < 0x7F) {
                s += static_cast<char>(c);
            } else {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04X", c);
                s += esc;
            }
        }
        return s;
    }

    bool overrun() const { return overrun_; }
    size_t pos() const { return pos_; }

private:
    // Moves to the end as well as setting the flag, so each later byte read overruns too. The flag
    // is never cleared, which lets a caller make a whole run of reads and check once afterwards.
    BYTE Overrun() {
        overrun_ = true;
        pos_ = size_;
        return 0;
    }
    const BYTE* data_;
    size_t size_;
    size_t pos_ = 0;
    bool overrun_ = false;
};

// A name-or-ordinal field (menu, class, control text). A lone 0 word is both
// "none" and the empty name: the bytes are the same.
struct NameOrOrdinal {
    // Decides which of the other two members counts: ordinal when true, name when false.
    bool isOrdinal = false;
    WORD ordinal = 0;
    std::string name;
};

// A first word of 0xFFFF announces an ordinal in the next word. Any other value is already the
// first character of a string, or its terminator, and is handed on to TextFrom so that it is not
// lost.
NameOrOrdinal ReadNameOrOrdinal(Reader& r) {
    NameOrOrdinal f;
    const WORD first = r.Word();
    if (first == 0xFFFF) {
        f.isOrdinal = true;
        f.ordinal = r.Word();
    } else {
        f.name = r.TextFrom(first);
    }
    return f;
}

std::string Describe(const NameOrOrdinal& f) {
    if (f.isOrdinal) return "ordinal " + std::to_string(f.ordinal);
    if (f.name.empty()) return "(none)";
    return "\"" + f.name + "\"";
}

// Styles and languages are compared as this text rather than as numbers, so a failed check prints
// them in hex. A WORD is widened first: English (United Kingdom) prints as 0x00000809.
std::string Hex(DWORD v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(v));
    return buf;
}

// Folds only A to Z, so the result does not depend on the locale. The length check comes first and
// keeps the index within both strings.
bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A control class as the dialog manager understands it: the predefined atoms
// mean the system classes, and class names ignore case.
bool SameClass(const NameOrOrdinal& got, const std::string& want) {
    // A class stored by name is compared as text; only ordinals go through the atom table. Both
    // the name "STATIC" and the ordinal 0x0082 therefore match a wanted "Static", while an ordinal
    // outside the table matches nothing.
    if (!got.isOrdinal) return SameTextIgnoringCase(got.name, want);
    struct Atom {
        WORD atom;
        const char* name;
    } static constexpr kAtoms[] = {{0x0080, "Button"},  {0x0081, "Edit"},      {0x0082, "Static"},
                                   {0x0083, "ListBox"}, {0x0084, "ScrollBar"}, {0x0085, "ComboBox"}};
    for (const Atom& a : kAtoms)
        if (a.atom == got.ordinal) return SameTextIgnoringCase(a.name, want);
    return false;
}

// One item as parsed from a template; position and size are in dialog units, not pixels.
struct Control {
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    WORD id = 0;
    NameOrOrdinal cls, text;
};

// A parsed template. Without DS_SETFONT the point size stays 0 and the face stays empty, because
// the template then has no such fields.
struct Dialog {
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu, cls;
    std::string caption;
    bool hasFont = false;
    WORD pointSize = 0;
    std::string face;
    std::vector<Control> controls;
};

// The resource's bytes, found exactly as asked (type, name, language).
struct Bytes {
    // Points into the module's own mapped resource, so it is not freed here and is valid only
    // until the DLL is unloaded.
    const BYTE* data = nullptr;
    size_t size = 0;
};

// Returns through a parameter because the ASSERT macros need a void function. A failed ASSERT
// leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
void LoadBytes(HMODULE module, LPCSTR type, LPCSTR name, const std::string& what, Bytes* out) {
    HRSRC res = FindResourceExA(module, type, name, kEnglishUK);
    ASSERT_NE(res, nullptr) << what << ": not found in English (United Kingdom), error " << GetLastError();
    HGLOBAL loaded = LoadResource(module, res);
    ASSERT_NE(loaded, nullptr) << what << ": LoadResource failed, error " << GetLastError();
    out->data = static_cast<const BYTE*>(LockResource(loaded));
    out->size = SizeofResource(module, res);
    ASSERT_NE(out->data, nullptr) << what << ": LockResource failed";
    ASSERT_GT(out->size, 0u) << what << ": empty resource";
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR list) {
    // The enumeration passes the LONG_PTR through untouched; it carries the address of the vector
    // in LanguagesOf, which is still alive because the callbacks run before the enumeration
    // returns.
    reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
    return TRUE;
}

// Every language the resource exists in. The dialog manager picks among them
// by the thread's language, so the library must ship exactly one.
std::vector<WORD> LanguagesOf(HMODULE module, LPCSTR type, LPCSTR name) {
    std::vector<WORD> languages;
    // The return value is not looked at: a resource that does not exist leaves the list empty, and
    // the callers' check for exactly one language then fails.
    EnumResourceLanguagesA(module, type, name, CollectLanguage, reinterpret_cast<LONG_PTR>(&languages));
    return languages;
}

BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR list) {
    // A resource known by number has that number in place of a pointer, so building a string from
    // it would read an invalid address. Such entries are left out.
    if (!IS_INTRESOURCE(name)) reinterpret_cast<std::vector<std::string>*>(list)->push_back(name);
    return TRUE;
}

// The dialog names exactly as stored in the DLL (a lookup upper-cases the
// name it is given, so only an upper-case stored name can be found).
std::vector<std::string> StoredDialogNames(HMODULE module) {
    std::vector<std::string> names;
    EnumResourceNamesA(module, RT_DIALOG, CollectName, reinterpret_cast<LONG_PTR>(&names));
    return names;
}

std::string Join(const std::vector<std::string>& names) {
    std::string s;
    // The separator goes in only once something has been written, so "A" and "B" give "A, B".
    for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
    return s.empty() ? "(none)" : s;
}

// Parses a classic dialog template the way the dialog manager walks it.
void ReadDialog(HMODULE module, const char* name, Dialog* dlg) {
    // Both the lookup name and the label for failure messages are the dialog's name.
    Bytes bytes;
    ASSERT_NO_FATAL_FAILURE(LoadBytes(module, RT_DIALOG, name, name, &bytes));
    Reader r(bytes.data, bytes.size);

    dlg->style = r.Dword();
    dlg->exStyle = r.Dword();
    // An extended template starts with the words 0x0001 and 0xFFFF, which read as one
    // little-endian DWORD give 0xFFFF0001. Its fields lie in a different order, so parsing stops
    // before any of them is misread.
    const bool extended = dlg->style == 0xFFFF0001; // dlgVer 1, signature 0xFFFF
    ASSERT_FALSE(extended) << name << ": an extended template (DLGTEMPLATEEX); the library ships classic templates";
    // The number of controls the template claims to hold; the loop below trusts it only as long as
    // there are bytes left.
    const WORD count = r.Word();
    dlg->x = r.Short();
    dlg->y = r.Short();
    dlg->cx = r.Short();
    dlg->cy = r.Short();
    dlg->menu = ReadNameOrOrdinal(r);
    dlg->cls = ReadNameOrOrdinal(r);
    dlg->caption = r.Text();
    // The point size and face name are present only with this style bit. Reading them without it
    // would swallow the start of the first control.
    dlg->hasFont = (dlg->style & DS_SETFONT) != 0;
    if (dlg->hasFont) {
        dlg->pointSize = r.Word();
        dlg->face = r.Text();
    }
    // The overrun test keeps a cut-short template with a large count from adding thousands of
    // all-zero controls.
    for (WORD i = 0; i < count && !r.overrun(); ++i) {
        Control c;
        // The strings and creation data before an item can end at any offset, so the position is
        // rounded up before each item, including the first.
        r.AlignDword();
        c.style = r.Dword();
        c.exStyle = r.Dword();
        c.x = r.Short();
        c.y = r.Short();
        c.cx = r.Short();
        c.cy = r.Short();
        c.id = r.Word();
        c.cls = ReadNameOrOrdinal(r);
        c.text = ReadNameOrOrdinal(r);
        // Creation data: a byte count, then that many bytes.
        const WORD extra = r.Word();
        // The content is not checked, but it has to be stepped over, or the next item would be
        // read from the wrong place.
        for (WORD b = 0; b < extra; ++b) r.Byte();
        dlg->controls.push_back(c);
    }
    // One check at the end covers the header as well as the controls, because the reader's overrun
    // mark stays set.
    ASSERT_FALSE(r.overrun()) << name << ": the template is cut short; it is " << bytes.size
                              << " bytes and says it holds " << count << " controls (read " << dlg->controls.size()
                              << " before running out)";
}

// ---------------------------------------------------------------------------
// What the library's templates must hold
// ---------------------------------------------------------------------------

constexpr DWORD kDialogStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK | DS_SETFONT;

// Common to all the control styles below. Styles are compared whole, so a stray extra bit fails
// just as a missing one does.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// The icon has no notify style, so a click on it reaches the dialog.
constexpr DWORD kIcon = kChild | SS_ICON;
// WS_GROUP starts a new group, which runs until the next control with that style. Arrow keys move
// within a group.
constexpr DWORD kFirstLabel = kChild | SS_LEFT | WS_GROUP;
// SS_LEFT is zero, so this equals kChild, 0x50000000; it is written out to show the intended
// alignment.
constexpr DWORD kLabel = kChild | SS_LEFT;
// ES_UPPERCASE makes the edit control convert letters as they are typed, and ES_AUTOHSCROLL lets
// text run on past the visible width.
constexpr DWORD kTextField = kChild | ES_LEFT | ES_AUTOHSCROLL | ES_UPPERCASE | WS_BORDER | WS_TABSTOP;
// Works out to 0x508100A8: the child bits, border and tab stop, then 0x80 for scrolling, 0x20 for
// password and 0x08 for upper case.
constexpr DWORD kPasswordField = kTextField | ES_PASSWORD;
// BS_DEFPUSHBUTTON makes this the button that Enter presses. The whole value is 0x50030001.
constexpr DWORD kOk = kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP;
constexpr DWORD kPushButton = kChild | BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kCancel = kPushButton;
// Same as kPushButton but opening a group, for a button that does not continue the row before it.
constexpr DWORD kFirstPushButton = kPushButton | WS_GROUP;
// New... in the maintenance window: the default button, first of its group, like OK.
constexpr DWORD kDefaultPushButton = kOk;
// Where the maintenance window shows a field of the record; not a tab stop.
constexpr DWORD kValueText = kChild | SS_LEFT;
// LBS_SORT has the list box keep its strings in order, and LBS_NOTIFY makes it tell the dialog
// about clicks and double-clicks.
constexpr DWORD kList = kChild | LBS_SORT | LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP;
// SS_NOPREFIX shows an ampersand as it is instead of underlining the character after it.
constexpr DWORD kTitleLine = kChild | SS_CENTER | SS_NOPREFIX;
// A frame one unit high, as ABOUTDLG uses it, shows as a horizontal line.
constexpr DWORD kRule = kChild | SS_BLACKFRAME;
// Unlike kTitleLine this has no SS_NOPREFIX, so an ampersand in the text acts as a prefix.
constexpr DWORD kFilledLine = kChild | SS_CENTER;

// The design's version line, with the word size of the build under test.
constexpr const char* kAboutVersionLine = sizeof(void*) == 8 ? "Version 1.0 (64-bit)" : "Version 1.0 (32-bit)";

constexpr WORD kNoId = 0xFFFF; // a label that nothing addresses (-1)
constexpr WORD kIconId = 119;  // the product icon: control id and resource id alike

// Control text: a string, or an ordinal naming a resource (the icon).
struct ExpectedText {
    // Null means an ordinal is expected. An empty string is not null: it expects a control without
    // text.
    const char* name;
    WORD ordinal;
};
constexpr ExpectedText Str(const char* s) { return {s, 0}; }
constexpr ExpectedText Ord(WORD n) { return {nullptr, n}; }

// Uses the same wording as the overload for parsed fields, so the two halves of a failure message
// can be compared directly.
std::string Describe(const ExpectedText& t) {
    if (!t.name) return "ordinal " + std::to_string(t.ordinal);
    if (!*t.name) return "(none)";
    return std::string("\"") + t.name + "\"";
}

// Text has to match exactly, in case and in the ampersands that mark access keys; only class names
// are compared loosely. An ordinal never matches an expected string, not even an empty one.
bool Matches(const NameOrOrdinal& got, const ExpectedText& want) {
    if (!want.name) return got.isOrdinal && got.ordinal == want.ordinal;
    return !got.isOrdinal && got.name == want.name;
}

// The table fills this by position, so the order of the members must stay in step with the rows of
// kTemplates.
struct ExpectedControl {
    WORD id;
    const char* cls;
    ExpectedText text;
    short x, y, cx, cy;
    DWORD style;
};

struct ExpectedDialog {
    const char* name; // as stored: upper case
    const char* cls;  // "" for the system dialog class
    const char* caption;
    short x, y, cx, cy;
    std::vector<ExpectedControl> controls; // in tab order
};

// GoogleTest finds this through the type's namespace and prints the dialog's name as the parameter
// instead of a dump of the struct.
void PrintTo(const ExpectedDialog& d, std::ostream* os) { *os << d.name; }

// The number 119 appears twice: as the control's id and as the ordinal in its text, which is how a
// static icon control names its resource. Defined ahead of kTemplates, which copies it while being
// initialised.
const ExpectedControl kIconControl = {kIconId, "Static", Ord(kIconId), 6, 6, 20, 20, kIcon};

// clang-format off
const ExpectedDialog kTemplates[] = {
    {"LOGINDLG", "Quorvel", "Login", 45, 50, 146, 63,
     {
         kIconControl,
         {kNoId, "Static", Str("&User ID:"), 38, 10, 28, 8, kFirstLabel},
         {102, "Edit", Str(""), 68, 8, 72, 12, kTextField},
         {kNoId, "Static", Str("&Password:"), 31, 25, 35, 8, kLabel},
         {101, "Edit", Str(""), 68, 23, 72, 12, kPasswordField},
         {IDOK, "Button", Str("OK"), 24, 43, 40, 14, kOk},
         {IDCANCEL, "Button", Str("Cancel"), 80, 43, 40, 14, kCancel},
     }},
    {"CHGPWDDLG", "Quorvel", "Change Password", 45, 50, 147, 94,
     {
         kIconControl,
         {kNoId, "Static", Str("&User ID:"), 38, 10, 28, 8, kFirstLabel},
         {102, "Edit", Str(""), 68, 8, 72, 12, kTextField},
         {kNoId, "Static", Str("&Password:"), 31, 25, 35, 8, kLabel},
         {101, "Edit", Str(""), 68, 23, 72, 12, kPasswordField},
         {kNoId, "Static", Str("&New:"), 48, 40, 18, 8, kLabel},
         {103, "Edit", Str(""), 68, 38, 72, 12, kPasswordField},
         {kNoId, "Static", Str("&Confirm:"), 38, 55, 28, 8, kLabel},
         {104, "Edit", Str(""), 68, 53, 72, 12, kPasswordField},
         {IDOK, "Button", Str("OK"), 24, 74, 40, 14, kOk},
         {IDCANCEL, "Button", Str("Cancel"), 80, 74, 40, 14, kCancel},
     }},
    {"ABOUTDLG", "", "About", 46, 33, 113, 117,
     {
         kIconControl,
         {kNoId, "Static", Str("Q u o r v e l"), 34, 8, 72, 8, kTitleLine},
         {kNoId, "Static", Str(kAboutVersionLine), 34, 20, 72, 8, kTitleLine},
         {kNoId, "Static", Str(""), 6, 36, 100, 1, kRule},
         {120, "Static", Str("About Line 1"), 6, 48, 100, 8, kFilledLine},
         {121, "Static", Str("About Line 2"), 6, 59, 100, 8, kFilledLine},
         {IDOK, "Button", Str("OK"), 36, 97, 40, 14, kOk},
     }},
    {"USERMAINTDLG", "Quorvel", "User Maintenance", 45, 50, 312, 136,
     {
         kIconControl,
         {kNoId, "Static", Str("User ID:"), 38, 8, 28, 8, kFirstLabel},
         {102, "Static", Str(""), 70, 8, 118, 8, kValueText},
         {kNoId, "Static", Str("Last login:"), 31, 23, 35, 8, kLabel},
         {106, "Static", Str(""), 70, 23, 118, 8, kValueText},
         {kNoId, "Static", Str("Last change:"), 22, 38, 44, 8, kLabel},
         {107, "Static", Str(""), 70, 38, 118, 8, kValueText},
         {kNoId, "Static", Str("Last failed login:"), 11, 65, 55, 8, kLabel},
         {108, "Static", Str(""), 70, 65, 118, 8, kValueText},
         {kNoId, "Static", Str("Failed logins:"), 22, 80, 44, 8, kLabel},
         {110, "Static", Str(""), 70, 80, 25, 8, kValueText},
         {kNoId, "Static", Str("Since:"), 44, 95, 22, 8, kLabel},
         {109, "Static", Str(""), 70, 95, 118, 8, kValueText},
         {114, "Button", Str("&New..."), 8, 116, 40, 14, kDefaultPushButton},
         {112, "Button", Str("&Load..."), 54, 116, 40, 14, kPushButton},
         {113, "Button", Str("&Delete"), 100, 116, 40, 14, kPushButton},
         {IDCANCEL, "Button", Str("&Close"), 146, 116, 40, 14, kPushButton},
         {105, "Button", Str("&Zero"), 100, 77, 40, 14, kFirstPushButton},
         {kNoId, "Static", Str("&Keys:"), 197, 8, 19, 8, kFirstLabel},
         {115, "ListBox", Str(""), 197, 19, 107, 91, kList},
         {116, "Button", Str("&Add..."), 209, 116, 40, 14, kFirstPushButton},
         {117, "Button", Str("&Remove"), 255, 116, 40, 14, kPushButton},
     }},
    {"NEWUSERDLG", "Quorvel", "New User", 45, 50, 117, 48,
     {
         {kNoId, "Static", Str("&User ID:"), 8, 10, 28, 8, kFirstLabel},
         {102, "Edit", Str(""), 38, 8, 72, 12, kTextField},
         {IDOK, "Button", Str("OK"), 12, 28, 40, 14, kOk},
         {IDCANCEL, "Button", Str("Cancel"), 64, 28, 40, 14, kCancel},
     }},
    {"LOADUSERDLG", "Quorvel", "Load User", 45, 50, 116, 139,
     {
         {kNoId, "Static", Str("&Users:"), 8, 8, 20, 8, kFirstLabel},
         {111, "ListBox", Str(""), 8, 19, 100, 93, kList},
         {IDOK, "Button", Str("OK"), 12, 119, 40, 14, kOk},
         {IDCANCEL, "Button", Str("Cancel"), 64, 119, 40, 14, kCancel},
     }},
    {"ADDKEYDLG", "Quorvel", "Add Key", 45, 50, 123, 169,
     {
         {kNoId, "Static", Str("&Key:"), 8, 8, 16, 8, kFirstLabel},
         {118, "Edit", Str(""), 8, 19, 107, 12, kTextField},
         {kNoId, "Static", Str("&Quick key:"), 8, 38, 36, 8, kLabel},
         {115, "ListBox", Str(""), 8, 49, 107, 92, kList},
         {IDOK, "Button", Str("OK"), 14, 149, 40, 14, kOk},
         {IDCANCEL, "Button", Str("Cancel"), 68, 149, 40, 14, kCancel},
     }},
};
// clang-format on

// ---------------------------------------------------------------------------
// The dialog templates
// ---------------------------------------------------------------------------

class DialogTemplate : public ::testing::TestWithParam<ExpectedDialog> {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
    // module handle without checking it again.
    void SetUp() override { ASSERT_NE(lib_.module(), nullptr) << "the DLL did not load"; }
    Library lib_{kNoSettingsFile};
};

TEST_P(DialogTemplate, IsStoredUnderItsUpperCaseNameInEnglishUKOnly) {
    const ExpectedDialog& want = GetParam();
    const std::vector<std::string> names = StoredDialogNames(lib_.module());
    // Counts case-sensitive matches, each comparison adding 0 or 1. A name stored as "LoginDlg"
    // would leave the count at 0 for LOGINDLG.
    int exact = 0;
    for (const std::string& n : names) exact += n == want.name;
    EXPECT_EQ(exact, 1) << want.name << ": dialog names stored in the DLL are " << Join(names);

    const std::vector<WORD> languages = LanguagesOf(lib_.module(), RT_DIALOG, want.name);
    // Fatal, because the next check reads the first element.
    ASSERT_EQ(languages.size(), 1u) << want.name << ": stored in " << languages.size() << " languages";
    EXPECT_EQ(Hex(languages[0]), Hex(kEnglishUK)) << want.name << ": language";
}

TEST_P(DialogTemplate, FrameMatches) {
    const ExpectedDialog& want = GetParam();
    Dialog dlg;
    ASSERT_NO_FATAL_FAILURE(ReadDialog(lib_.module(), want.name, &dlg));
    const std::string at = want.name;
    EXPECT_EQ(Hex(dlg.style), Hex(kDialogStyle)) << at << ": dialog style";
    EXPECT_EQ(Hex(dlg.exStyle), Hex(0)) << at << ": extended style";
    EXPECT_EQ(dlg.x, want.x) << at << ": x";
    EXPECT_EQ(dlg.y, want.y) << at << ": y";
    EXPECT_EQ(dlg.cx, want.cx) << at << ": width";
    EXPECT_EQ(dlg.cy, want.cy) << at << ": height";
    EXPECT_EQ(Describe(dlg.menu), "(none)") << at << ": menu";
    // For ABOUTDLG the wanted class is empty, which only an absent class satisfies; an ordinal
    // fails whatever its value.
    EXPECT_TRUE(!dlg.cls.isOrdinal && SameTextIgnoringCase(dlg.cls.name, want.cls))
        << at << ": class is " << Describe(dlg.cls) << ", expected "
        << (*want.cls ? std::string("\"") + want.cls + "\" (any case)" : std::string("(none)"));
    EXPECT_EQ(dlg.caption, want.caption) << at << ": caption";
    // Fatal, because without the font fields the two checks below would only compare defaults.
    ASSERT_TRUE(dlg.hasFont) << at << ": no font (DS_SETFONT is not set)";
    EXPECT_EQ(dlg.pointSize, 8) << at << ": font size";
    EXPECT_EQ(dlg.face, "MS Sans Serif") << at << ": font face";
}

TEST_P(DialogTemplate, ControlsMatchInTabOrder) {
    const ExpectedDialog& want = GetParam();
    Dialog dlg;
    ASSERT_NO_FATAL_FAILURE(ReadDialog(lib_.module(), want.name, &dlg));
    // Not fatal: the loop still compares the controls both lists have. When one control is missing
    // or added, the first index that fails shows roughly where the lists part.
    EXPECT_EQ(dlg.controls.size(), want.controls.size()) << want.name << ": number of controls";
    for (size_t i = 0; i < dlg.controls.size() && i < want.controls.size(); ++i) {
        const Control& got = dlg.controls[i];
        const ExpectedControl& w = want.controls[i];
        // Built from the expected values, so a message names the control that should be there even
        // when a different one was found.
        const std::string at = std::string(want.name) + " control [" + std::to_string(i) + "] (" + w.cls + " " +
                               Describe(w.text) + ", id " + std::to_string(w.id) + ")";
        EXPECT_EQ(got.id, w.id) << at << ": id";
        EXPECT_TRUE(SameClass(got.cls, w.cls)) << at << ": class is " << Describe(got.cls) << ", expected " << w.cls;
        EXPECT_TRUE(Matches(got.text, w.text))
            << at << ": text is " << Describe(got.text) << ", expected " << Describe(w.text);
        EXPECT_EQ(got.x, w.x) << at << ": x";
        EXPECT_EQ(got.y, w.y) << at << ": y";
        EXPECT_EQ(got.cx, w.cx) << at << ": width";
        EXPECT_EQ(got.cy, w.cy) << at << ": height";
        EXPECT_EQ(Hex(got.style), Hex(w.style)) << at << ": style";
        EXPECT_EQ(Hex(got.exStyle), Hex(0)) << at << ": extended style";
    }
}

// The dialog's name becomes the last part of the test name, as in
// Resources/DialogTemplate.FrameMatches/LOGINDLG. GoogleTest therefore needs the names in
// kTemplates to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Resources, DialogTemplate, ::testing::ValuesIn(kTemplates),
                         [](const ::testing::TestParamInfo<ExpectedDialog>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// The product icon
// ---------------------------------------------------------------------------

TEST(Resources, ProductIconIsOne32x32ImageIn16Colours) {
    Library lib(kNoSettingsFile);
    ASSERT_NE(lib.module(), nullptr) << "the DLL did not load";
    LPCSTR group = MAKEINTRESOURCEA(kIconId);

    const std::vector<WORD> groupLanguages = LanguagesOf(lib.module(), RT_GROUP_ICON, group);
    ASSERT_EQ(groupLanguages.size(), 1u) << "icon group 119: stored in " << groupLanguages.size() << " languages";
    EXPECT_EQ(Hex(groupLanguages[0]), Hex(kEnglishUK)) << "icon group 119: language";

    Bytes dir;
    ASSERT_NO_FATAL_FAILURE(LoadBytes(lib.module(), RT_GROUP_ICON, group, "icon group 119", &dir));
    Reader d(dir.data, dir.size);
    EXPECT_EQ(d.Word(), 0) << "icon group 119: reserved word";
    EXPECT_EQ(d.Word(), 1) << "icon group 119: type (1 = icon)";
    // Fatal, because the reads that follow take a single directory entry to be all there is.
    ASSERT_EQ(d.Word(), 1) << "icon group 119: number of images";
    // Each declarator is completed before the next begins, so these reads happen in the order
    // written.
    const BYTE width = d.Byte(), height = d.Byte(), colours = d.Byte();
    d.Byte(); // reserved
    const WORD planes = d.Word(), bitCount = d.Word();
    const DWORD bytesInRes = d.Dword();
    // In a resource, a directory entry ends with the id of an RT_ICON resource, where an .ico file
    // would have an offset. This id leads to the image below.
    const WORD imageId = d.Word();
    // Checked before the values are compared, since zeros from past the end would otherwise show
    // up as misleading mismatches.
    ASSERT_FALSE(d.overrun()) << "icon group 119: directory cut short at " << dir.size << " bytes";
    EXPECT_EQ(width, 32) << "icon group 119: image width";
    EXPECT_EQ(height, 32) << "icon group 119: image height";
    // Either field may state the depth here; the image's own header is held to exactly 4 bits
    // further down.
    EXPECT_TRUE(colours == 16 || bitCount == 4)
        << "icon group 119: 16 colours expected; colour count " << int{colours} << ", bits per pixel " << bitCount;
    EXPECT_EQ(planes, 1) << "icon group 119: planes";

    const std::string image = "icon image " + std::to_string(imageId) + " (named by group 119)";
    LPCSTR imageName = MAKEINTRESOURCEA(imageId);
    const std::vector<WORD> imageLanguages = LanguagesOf(lib.module(), RT_ICON, imageName);
    ASSERT_EQ(imageLanguages.size(), 1u) << image << ": stored in " << imageLanguages.size() << " languages";
    EXPECT_EQ(Hex(imageLanguages[0]), Hex(kEnglishUK)) << image << ": language";

    Bytes bmp;
    ASSERT_NO_FATAL_FAILURE(LoadBytes(lib.module(), RT_ICON, imageName, image, &bmp));
    EXPECT_EQ(bmp.size, bytesInRes) << image << ": size against the group's byte count";
    Reader b(bmp.data, bmp.size);
    const DWORD headerSize = b.Dword();
    // Width and height are signed in a BITMAPINFOHEADER, so they are converted before being
    // compared or printed.
    const LONG bmpWidth = static_cast<LONG>(b.Dword());
    const LONG bmpHeight = static_cast<LONG>(b.Dword());
    const WORD bmpPlanes = b.Word();
    const WORD bmpBits = b.Word();
    ASSERT_FALSE(b.overrun()) << image << ": only " << bmp.size << " bytes";
    // The fields read above have these meanings only in a header of this size, 40 bytes; a PNG
    // image, for one, fails here.
    ASSERT_EQ(headerSize, sizeof(BITMAPINFOHEADER)) << image << ": not a BITMAPINFOHEADER image";
    EXPECT_EQ(bmpWidth, 32) << image << ": width";
    EXPECT_EQ(bmpHeight, 64) << image << ": height (colour image and mask, 32 each)";
    EXPECT_EQ(bmpPlanes, 1) << image << ": planes";
    EXPECT_EQ(bmpBits, 4) << image << ": bits per pixel";
    // Header, 16-entry palette, 4-bit colour rows and 1-bit mask rows (each row 4-byte aligned).
    const size_t whole = sizeof(BITMAPINFOHEADER) + 16 * sizeof(RGBQUAD) + 32 * 16 + 32 * 4;
    // A lower bound only; the exact size was compared with the directory's byte count above.
    EXPECT_GE(bmp.size, whole) << image << ": too short for a 32x32 16-colour icon";

    // What an icon control does with ordinal 119.
    HICON icon = static_cast<HICON>(LoadImageA(lib.module(), group, IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
    EXPECT_NE(icon, nullptr) << "LoadImageA of icon 119 failed, error " << GetLastError();
    // The icon was loaded without LR_SHARED, so it belongs to the caller and has to be destroyed
    // here.
    if (icon) DestroyIcon(icon);
}

} // namespace
