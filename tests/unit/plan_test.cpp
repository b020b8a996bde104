// Planning a package: refused names, what the manifest cannot hold, and the entry order: the
// program first, the rest as given.
#include <gtest/gtest.h>

#include "pack/manifest_text.h"
#include "pack/plan.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh ScratchDir. Add writes a file under it, creating its parent directories.
// Order lists the planned names. Refusal returns MakePlan's exception text, or "" when planning
// succeeds.
class Planning : public ::testing::Test {
  protected:
    void Add(const std::string& relative, const std::string& content = "data") {
        fs::path p = dir_.path() / relative;
        fs::create_directories(p.parent_path());
        WriteTestFile(p.string(), content);
    }
    std::vector<std::string> Order(const Plan& plan) {
        std::vector<std::string> names;
        for (const PlannedEntry& e : plan.entries)
            names.push_back(e.name);
        return names;
    }
    // The plan itself is thrown away; only whether MakePlan throws, and with what message, is
    // reported.
    std::string Refusal(const std::string& program, const std::vector<std::string>& inputs,
                        Target target = Target::Posix) {
        try {
            MakePlan(target, dir_.path(), program, inputs);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    ScratchDir dir_;
};

using V = std::vector<std::string>;

TEST_F(Planning, ProgramFirstThenTheRestAsGivenOnceEach) {
    Add("app");
    Add("a/y");
    Add("a/b/x");
    Add("a/z");
    Add("top.txt");
    Add("deep/er/est/x");
    // "a/b/x" is named before its directory "a", so it keeps its given place and is not listed
    // again. The directory then adds only its other files, a/y and a/z.
    Plan plan = MakePlan(Target::Posix, dir_.path(), "app", {"a/b/x", "top.txt", "a", "deep"});
    EXPECT_EQ(Order(plan), (V{"app", "a/b/x", "top.txt", "a/y", "a/z", "deep/er/est/x"}));
    // Every planned name becomes one CR LF line, and the end marker line closes the manifest.
    EXPECT_EQ(plan.manifest, "app\r\na/b/x\r\ntop.txt\r\na/y\r\na/z\r\ndeep/er/est/x\r\nend\r\n");
    EXPECT_TRUE(plan.warnings.empty());
}

TEST_F(Planning, WindowsNamesUseBackslashesAndTheProgramMayLieDeep) {
    Add("bin/x64/app.exe");
    Add("bin/lib.dll");
    Add("data/x");
    // On Win64 the names carry backslashes, and the program stays first even though it lies two
    // directories deep.
    Plan plan = MakePlan(Target::Win64, dir_.path(), "bin/x64/app.exe", {"data", "bin/lib.dll"});
    EXPECT_EQ(Order(plan), (V{"bin\\x64\\app.exe", "data\\x", "bin\\lib.dll"}));
}

TEST_F(Planning, RefusesWhatTheLauncherCannotRun) {
    Add("app");
    Add("a/x");
    // the Windows launcher's path store: the folder (a byte at least), a separator and the name
    const std::string fits =
        std::string(200, 'd') + "/" + std::string(kWindowsPathStore - 204, 'f');
    // The 258-byte name in the expected message makes kWindowsPathStore 260 here, so fits is 257
    // bytes and over is 258.
    const std::string over = fits + "f";
    // A program name three bytes short of kWindowsTargetStore is accepted on Win32; one byte more
    // is refused.
    const std::string program = std::string(kWindowsTargetStore - 3, 'p');
    Add(fits);
    Add(over);
    Add(program);
    Add(program + "p");
    struct Case {
        std::string program;
        V inputs;
        Target target;
        const char* reason; // "" for none
    } cases[] = {
        {"missing", {}, Target::Posix, "no such file"},
        {"app", {"/etc/passwd"}, Target::Posix, "absolute"},
        {"app", {"C:x"}, Target::Posix, "drive"},
        {"app", {"../app"}, Target::Posix, "climbs out"},
        {"app", {""}, Target::Posix, "empty entry name"},
        {"a", {}, Target::Posix, "the program must be a file"},
        {"app", {"a\\b"}, Target::Posix, "separator"},
        {"app", {"a?b"}, Target::Win32, "Windows cannot"},
        {"app", {fits}, Target::Win64, ""},
        {"app", {over}, Target::Win64, "name of 258 bytes; the launcher holds a path of 259"},
        {program, {}, Target::Win32, ""},
        {program + "p", {}, Target::Win32, "the launcher holds a path of 255"},
        // a posix path holds far more than a manifest line
        {"app", {over}, Target::Posix, ""},
    };
    // A case with reason "" must plan without throwing; any other case must throw a message that
    // contains its reason.
    for (const Case& c : cases) {
        std::string why = Refusal(c.program, c.inputs, c.target);
        std::string wanted = c.reason;
        EXPECT_TRUE(wanted.empty() ? why.empty() : why.find(wanted) != std::string::npos)
            << c.program.substr(0, 20) << ": got \"" << why << "\", wanted \"" << wanted << "\"";
    }
}

// What the items layout's manifest cannot hold is planned all the same, with the reason: the
// block layout holds it, and --codec lz refuses it.
TEST_F(Planning, NamesTheManifestCannotHoldArePlannedWithTheReason) {
    Add("app");
    Add("end");
    // 200 + 1 + 60 = 261 bytes, over the 255 a manifest line holds.
    const std::string longName = std::string(200, 'n') + "/" + std::string(60, 'm');
    Add(longName);
    V many;
    // Names 0 to 9 are 26 bytes and 10 to 59 are 27. With CR LF each that is 1730 bytes, and "app"
    // and "end" lines of 5 bytes each make the 1740 in the expected message. The first ten names
    // alone need 290.
    for (int i = 0; i < 60; ++i) {
        many.push_back("file-with-a-longish-name-" + std::to_string(i));
        Add(many.back());
    }
    struct Case {
        V inputs;
        const char* fault;
    } cases[] = {
        {{"end"}, "end: a file named end would read as the manifest's end marker"},
        {{longName}, "name of 261 bytes; a manifest line holds 255"},
        {many, "manifest: needs 1740 bytes; the launcher holds 1,024"},
        {V(many.begin(), many.begin() + 10), ""},
    };
    for (const Case& c : cases) {
        Plan plan = MakePlan(Target::Posix, dir_.path(), "app", c.inputs);
        // Even with a fault, every input is planned, plus the program.
        EXPECT_EQ(plan.entries.size(), c.inputs.size() + 1);
        EXPECT_NE(plan.manifestFault.find(c.fault), std::string::npos) << plan.manifestFault;
        // find("") always succeeds, so this line is what checks that a case with no fault leaves
        // manifestFault empty.
        EXPECT_EQ(plan.manifestFault.empty(), *c.fault == '\0') << plan.manifestFault;
    }
}

TEST(ManifestText, SplitsAtTheEndMarker) {
    std::vector<std::string> entries;
    // Splitting stops at the first line that is exactly "end". Both CR LF and bare LF end lines.
    // Without a marker the call returns false.
    EXPECT_TRUE(SplitManifest("a\r\nb\nend\r\nc\r\n", &entries));
    EXPECT_EQ(entries, (V{"a", "b"}));
    EXPECT_FALSE(SplitManifest("a\r\nEnd\r\n", &entries));
    // a NUL ends a name where the launcher's C strings end it, the end marker's too
    EXPECT_TRUE(SplitManifest(std::string("a\0x\r\nend\0junk\r\nb\r\n", 18), &entries));
    EXPECT_EQ(entries, (V{"a"}));
}

} // namespace
