// The pictures a folder stands for: which entries are pictures, in which order they come,
// what is passed over (hidden entries, links to folders, loops, earlier outputs, the folder
// the outputs go into), where each one's output goes under a chosen folder, folders that
// cannot be read, and a walk that lists each folder only when it reaches it.

#include "pipeline/FolderWalk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/support/FaultRig.h"
#include "pipeline/support/JobDoubles.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Every entry of a walk: the pictures as paths below root, a folder that could not be read
// as "!" and its path below root.
std::vector<std::string> Walked(FolderWalk walk, const std::string& root) {
    std::vector<std::string> found;
    while (const std::optional<FoundEntry> entry = walk.Next()) {
        const std::string below = fs::path(entry->path).lexically_relative(root).string();
        found.push_back(entry->error ? "!" + below : below);
    }
    return found;
}

std::vector<std::string> Walked(const std::string& root) {
    return Walked(FolderWalk(root, ""), root);
}

struct WalkCase {
    const char* name;
    std::vector<std::string> tree;  // below the folder walked, as test::MakeTree makes it
    std::vector<std::string> found;
};

class FolderWalkTest : public testing::TestWithParam<WalkCase> {};

TEST_P(FolderWalkTest, FindsThePicturesInOrder) {
    TempFolder dir;
    test::MakeTree(dir / "root", GetParam().tree);
    EXPECT_EQ(Walked(dir / "root"), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, FolderWalkTest,
    testing::Values(
        // Byte order of the names, whatever the locale; a folder is walked where its name
        // falls, before the names it begins.
        WalkCase{"ByNameInByteOrder",
                 {"b.jpg", "B.jpg", "a b.jpg", "a.jpg", "10.jpg", "9.jpg", "\xc3\xa4.jpg",
                  "Z/z.jpg", "a/a.jpg"},
                 {"10.jpg", "9.jpg", "B.jpg", "Z/z.jpg", "a/a.jpg", "a b.jpg", "a.jpg", "b.jpg",
                  "\xc3\xa4.jpg"}},
        // The extensions the readers read, in any case; other files are no pictures, and a
        // folder named like a picture is a folder.
        WalkCase{"OnlyTheFormatsRead",
                 {"a.JPG", "b.Tiff", "c.heic", "d.avif", "e.webp", "f.png", "g.dib", "h.jpe",
                  "i.gif", "j.txt", "k", "l.jpg.txt", "m.jpg/n.bmp", "o.HIF"},
                 {"a.JPG", "b.Tiff", "c.heic", "d.avif", "e.webp", "f.png", "g.dib", "h.jpe",
                  "m.jpg/n.bmp", "o.HIF"}},
        // Hidden files and folders, and so the temporaries of outputs being written.
        WalkCase{"HiddenEntriesPassedOver",
                 {".a.jpg", ".d/b.jpg", "c.jpg", ".c_8x6.jpg.brenvik-partial-1x2Y3z", "e/.f.png"},
                 {"c.jpg"}},
        // A link to a folder is not followed, even one named like a picture; a link to a
        // file is a file, and a broken one is too (its job says it cannot be opened).
        WalkCase{"LinkedFoldersNotFollowed",
                 {"real/a.jpg", "link->real", "pic.jpg->real", "file.jpg->real/a.jpg",
                  "broken.jpg->gone.jpg", "up->.."},
                 {"broken.jpg", "file.jpg", "real/a.jpg"}},
        // <stem>_<W>x<H>.<ext> beside a picture <stem>.<ext> is its earlier output; a name
        // that only looks like one is a picture of the user's.
        WalkCase{"EarlierOutputsPassedOver",
                 {"a.jpg", "a_800x600.jpg", "a_800x600_800x600.jpg", "b.png", "b_10x20.bmp",
                  "h.JPG", "h_8x6.jpg", "f.b.jpg", "f.b_8x6.jpg", "s/t.jpg", "s/t_1x1.webp",
                  "l.jpg->a.jpg", "l_8x6.jpg"},
                 {"a.jpg", "b.png", "f.b.jpg", "h.JPG", "l.jpg", "s/t.jpg"}},
        WalkCase{"NamesLikeOutputsWithoutTheirSource",
                 {"holiday_1920x1080.jpg", "c.txt", "c_1x2.jpg", "d.jpg/", "d_8x6.jpg", "e.jpg",
                  "e_x6.jpg", "e_8x.jpg", "e8x6.jpg", "e_8y6.jpg", "_8x6.jpg", "G.jpg", "g_8x6.jpg",
                  "sub/i_8x6.jpg", "i.jpg"},
                 {"G.jpg", "_8x6.jpg", "c_1x2.jpg", "d_8x6.jpg", "e.jpg", "e8x6.jpg", "e_8x.jpg",
                  "e_8y6.jpg", "e_x6.jpg", "g_8x6.jpg", "holiday_1920x1080.jpg", "i.jpg",
                  "sub/i_8x6.jpg"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FolderWalkOutputTest, OutputStemIsTheSourcesStem) {
    const struct {
        const char* name;
        std::optional<std::string> stem;
    } cases[] = {
        {"a_800x600.jpg", "a"}, {"a_1_2x3.BMP", "a_1"}, {"a b_0x0.png", "a b"},
        {"a_800x600.txt", {}},  {"a_800x600", {}},      {"a_800x.jpg", {}},
        {"a_x600.jpg", {}},     {"a-800x600.jpg", {}},  {"_800x600.jpg", {}},
        {"a_800X600.jpg", {}},  {"a_8x6.jpg.bmp", {}},  {"x.y_8x6.tif", "x.y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FolderWalk::OutputStem(c.name), c.stem) << c.name;
    }
}

// Under a chosen folder the walked folder's tree is mirrored, starting with its own name,
// however the folder was named.
TEST(FolderWalkOutputTest, OutputFoldersMirrorTheTreeFromTheFoldersName) {
    TempFolder dir;
    test::MakeTree(dir / "Trip", {"a.jpg", "Day1/b.jpg", "Day1/Morning/c.jpg", "Day2/d.jpg"});
    for (const std::string& root :
         {dir / "Trip", dir / "Trip/", dir / "Trip/.", dir / "Trip/Day1/..", dir / "./Trip"}) {
        FolderWalk walk(root, "");
        std::vector<std::string> folders;
        while (const std::optional<FoundEntry> entry = walk.Next()) {
            folders.push_back(entry->outputFolder);
        }
        // Day1/Morning/c.jpg, Day1/b.jpg, Day2/d.jpg, a.jpg: "D" and "M" come before "a", "b".
        EXPECT_EQ(folders,
                  (std::vector<std::string>{"Trip/Day1/Morning", "Trip/Day1", "Trip/Day2", "Trip"}))
            << root;
    }
    EXPECT_EQ(FolderWalk::MirroredName("/"), "");
    EXPECT_EQ(FolderWalk::MirroredName("/pictures//Trip//"), "Trip");
}

TEST(FolderWalkOutputTest, AFolderNamedRelativelyIsNamedAsItIs) {
    TempFolder dir;
    test::MakeTree(dir / "Trip", {"a.jpg"});
    const fs::path before = fs::current_path();
    fs::current_path(dir / "Trip");
    EXPECT_EQ(FolderWalk::MirroredName("."), "Trip");
    FolderWalk walk(".", "");
    const std::optional<FoundEntry> entry = walk.Next();
    fs::current_path(before);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->path, "./a.jpg");
    EXPECT_EQ(entry->outputFolder, "Trip");
}

// The folder the outputs go into, inside the walked one, is passed over (however it is
// named), but never the walked folder itself.
TEST(FolderWalkOutputTest, TheOutputsFolderIsNotWalked) {
    TempFolder dir;
    test::MakeTree(dir / "Trip", {"a.jpg", "small/Trip/a_8x6.jpg", "small/Trip/Day1/b_8x6.jpg",
                                  "small/other.jpg", "x->small"});
    EXPECT_EQ(Walked(FolderWalk(dir / "Trip", dir / "Trip/x/Trip"), dir / "Trip"),
              (std::vector<std::string>{"a.jpg", "small/other.jpg"}));
    EXPECT_EQ(Walked(FolderWalk(dir / "Trip", dir / "Trip"), dir / "Trip").size(), 4u);
    EXPECT_EQ(Walked(FolderWalk(dir / "Trip", dir / "missing"), dir / "Trip").size(), 4u);
}

// A folder mounted inside itself is walked once.
TEST(FolderWalkLoopTest, ALoopOfFoldersIsWalkedOnce) {
    TempFolder dir;
    test::MakeTree(dir / "root", {"a.jpg", "sub/b.jpg", "sub/c/d.jpg"});
    test::PrivateBindMount loop(dir / "root", dir / "root/sub/c/loop");
    if (const std::string why = loop.Mount(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    EXPECT_EQ(Walked(dir / "root"),
              (std::vector<std::string>{"a.jpg", "sub/b.jpg", "sub/c/d.jpg"}));
    // Another mount of the same folder beside it is not a loop: it is walked as well.
    test::PrivateBindMount twin(dir / "root/sub/c", dir / "root/twin");
    ASSERT_EQ(twin.Mount(), "");
    EXPECT_EQ(Walked(dir / "root"),
              (std::vector<std::string>{"a.jpg", "sub/b.jpg", "sub/c/d.jpg", "twin/d.jpg"}));
}

// A folder that cannot be read is one entry, naming it, and the walk goes on after it; a
// walked folder that cannot be read is the one entry of its walk.
TEST(FolderWalkErrorTest, AnUnreadableFolderIsReportedAndTheWalkGoesOn) {
    TempFolder dir;
    test::MakeTree(dir / "root", {"a.jpg", "locked/b.jpg", "z/c.jpg"});
    for (const std::string& folder : {dir.Path(), dir / "root", dir / "root/z"}) {
        ::chmod(folder.c_str(), 0777);
    }
    ::chmod((dir / "root/locked").c_str(), 0);
    std::vector<std::string> found;
    std::optional<FoundEntry> error;
    std::vector<std::string> lockedRoot;
    {
        const test::OrdinaryUser user;
        if (user.Failed()) {
            GTEST_SKIP() << "cannot take an ordinary user's ids";
        }
        FolderWalk walk(dir / "root", "");
        while (std::optional<FoundEntry> entry = walk.Next()) {
            found.push_back(entry->path);
            if (entry->error) {
                error = entry;
            }
        }
        lockedRoot = Walked(dir / "root/locked");
    }
    EXPECT_EQ(found, (std::vector<std::string>{dir / "root/a.jpg", dir / "root/locked",
                                               dir / "root/z/c.jpg"}));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->error->text,
              "Cannot read folder \"" + dir / "root/locked" + "\". Permission denied.");
    EXPECT_EQ(error->error->path, dir / "root/locked");
    EXPECT_EQ(lockedRoot, std::vector<std::string>{"!."});
}

// Each folder is listed when the walk comes to it, not before: what a later folder holds
// by then is found.
TEST(FolderWalkLazyTest, AFolderIsListedWhenTheWalkComesToIt) {
    TempFolder dir;
    test::MakeTree(dir / "root", {"a/1.jpg", "b/"});
    FolderWalk walk(dir / "root", "");
    ASSERT_EQ(walk.Next()->path, dir / "root/a/1.jpg");
    test::MakeTree(dir / "root", {"b/2.jpg", "a/0.jpg"});
    ASSERT_EQ(walk.Next()->path, dir / "root/b/2.jpg");
    EXPECT_FALSE(walk.Next().has_value());
}

}  // namespace
}  // namespace brenvik
