#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "imaging/Bitmap.h"
#include "support/TempFolder.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;

class NeverAsked : public Prompt {
  public:
    Answer AskOkCancel(const std::string& text) override {
        ADD_FAILURE() << "asked: " << text;
        return Answer::Cancel;
    }
};

class RunCommandLineTest : public testing::Test {
  protected:
    RunCommandLineTest() {
        options.outputJpg = false;
        options.outputBmp = true;
        options.imageWidth = 4;
        options.imageHeight = 3;
    }
    std::string Image(const std::string& name) {
        Bitmap bitmap;
        bitmap.SetSize(8, 6);
        bitmap.SaveBmpFile(dir / name);
        return dir / name;
    }
    int Run(const std::vector<std::string>& files, Prompt& prompt) {
        JobServices services{prompt, clipboard, windowStyle};
        return RunCommandLine(files, options, services,
                              [&](const std::string& text) { shownErrors.push_back(text); });
    }

    test::TempFolder dir;
    Options options;
    NoClipboard clipboard;
    NoWindowStyle windowStyle;
    std::vector<std::string> shownErrors;
};

TEST_F(RunCommandLineTest, EveryOutputWrittenExitsZero) {
    NeverAsked prompt;
    EXPECT_EQ(Run({Image("a.bmp"), Image("b.bmp")}, prompt), kExitEveryOutputWritten);
    EXPECT_TRUE(fs::exists(dir / "a_4x3.bmp"));
    EXPECT_TRUE(fs::exists(dir / "b_4x3.bmp"));
    EXPECT_TRUE(shownErrors.empty());
}

TEST_F(RunCommandLineTest, AnErrorIsShownOnceAndEndsTheBatch) {
    std::ofstream(dir / "bad.jpg") << "not a JPEG";
    NeverAsked prompt;
    EXPECT_EQ(Run({Image("a.bmp"), dir / "bad.jpg", Image("c.bmp")}, prompt),
              kExitNotEveryOutputWritten);
    EXPECT_EQ(shownErrors, std::vector<std::string>{"JPEG error #53."});
    EXPECT_TRUE(fs::exists(dir / "a_4x3.bmp"));
    EXPECT_FALSE(fs::exists(dir / "c_4x3.bmp"));
}

TEST_F(RunCommandLineTest, HeadlessMessagesAreLinesAnsweredOk) {
    std::ostringstream errors;
    StreamPrompt prompt(errors);
    EXPECT_EQ(Run({dir / "a.png", Image("b.bmp")}, prompt), kExitNotEveryOutputWritten);
    EXPECT_EQ(errors.str(), "Brenvik: Does not support selected file format of \"a.png\"\n");
    EXPECT_TRUE(fs::exists(dir / "b_4x3.bmp"));
}

TEST_F(RunCommandLineTest, HeadlessClipboardOutputSkipsTheFile) {
    options.sameAsSource = false;
    options.clipboard = true;
    std::ostringstream errors;
    StreamPrompt prompt(errors);
    EXPECT_EQ(Run({Image("a.bmp")}, prompt), kExitNotEveryOutputWritten);
    EXPECT_EQ(errors.str(),
              "Brenvik: Cannot put \"a.bmp\" on the clipboard: no display is available. The "
              "file is skipped.\n");
}

TEST(MessageLineTest, KeepsEveryMessageOnOneLine) {
    EXPECT_EQ(MessageLine("Selected directory does not exist anymore!"),
              "Brenvik: Selected directory does not exist anymore!");
    EXPECT_EQ(MessageLine("of \"a\nb\r\x7f.png\""), "Brenvik: of \"a?b??.png\"");
    EXPECT_EQ(MessageLine("caf\xc3\xa9"), "Brenvik: caf\xc3\xa9");
}

}  // namespace
}  // namespace brenvik
