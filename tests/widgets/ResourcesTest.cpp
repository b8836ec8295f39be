// Every icon path the windows use resolves to a drawable image, with no
// Q_INIT_RESOURCE: linking orvane_resources is enough.

#include <QImage>

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace {

struct IconCase {
    const char* path;
    int size;
};

// gtest calls PrintTo to show the parameter in failure messages, so only the path is printed.
void PrintTo(const IconCase& c, std::ostream* os)
{
    *os << c.path;
}

class ResourceIconTest : public ::testing::TestWithParam<IconCase> {};

// A pixel counts as visible when it is more than half opaque, so a faint edge alone does not pass.
bool hasVisiblePixels(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 128)
                return true;
        }
    }
    return false;
}

TEST_P(ResourceIconTest, LoadsAsAnImageWithSomethingDrawn)
{
    // The leading ':' loads from the Qt resource system linked into the test.
    const QImage image(QString::fromLatin1(GetParam().path));
    ASSERT_FALSE(image.isNull());
    // The PNGs must be written at their own pixel sizes, while the SVG case expects 32.
    EXPECT_EQ(image.width(), GetParam().size);
    EXPECT_EQ(image.height(), GetParam().size);
    EXPECT_TRUE(hasVisiblePixels(image));
}

INSTANTIATE_TEST_SUITE_P(Icons, ResourceIconTest, ::testing::Values(
    IconCase{":icons/check_bad.png", 16},
    IconCase{":icons/check_good.png", 16},
    IconCase{":icons/cloud.png", 64},
    IconCase{":icons/copy.png", 64},
    IconCase{":icons/database.png", 64},
    IconCase{":icons/database.svg", 32},
    IconCase{":icons/dumpblockstore.png", 64},
    IconCase{":icons/first_aid.png", 64},
    IconCase{":icons/folder_orange.png", 64},
    IconCase{":icons/hashfiles.png", 64},
    IconCase{":icons/partition.png", 64},
    IconCase{":icons/save.png", 64},
    IconCase{":icons/stop.png", 64},
    IconCase{":icons/stop16.png", 16},
    IconCase{":icons/symbolfile.png", 16},
    IconCase{":icons/symbolfolder.png", 16},
    IconCase{":icons/tools.png", 64},
    IconCase{":icons/veeam.png", 64},
    IconCase{":icons/vm.png", 64}),
    [](const auto& info) {
        // The test name is the path after the first '/' with each non-alphanumeric character
        // replaced by '_', so ":icons/check_bad.png" becomes "check_bad_png".
        std::string name = info.param.path;
        name = name.substr(name.find('/') + 1);
        for (char& c : name) {
            // The cast is needed because isalnum is undefined for negative char values.
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        return name;
    });

TEST(Resources, InvisibleSpacerIsATransparentImage)
{
    const QImage image(QStringLiteral(":res/invisible.png"));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(16, 16));
    // The spacer must decode at 16 × 16 with no pixel more than half opaque.
    EXPECT_FALSE(hasVisiblePixels(image));
}

} // namespace
