// The content measure behind the automatic motion mode: rendered pictures (flat areas and
// sharp edges) apart from filmed ones (grain and soft gradients), whatever the picture's size.
#include <gtest/gtest.h>

#include "motion_mode_choice.h"
#include "test_pictures.h"

namespace vc1::testing {
namespace {

// The picture's luma in an aligned plane, its padding filled as the encoder fills it.
AlignedPlane aligned_luma(const SourcePicture& picture) {
    AlignedPlane plane;
    plane.width = (picture.width() + 15) / 16 * 16;
    plane.height = (picture.height() + 15) / 16 * 16;
    plane.samples.resize(static_cast<std::size_t>(plane.width) * static_cast<std::size_t>(plane.height));
    const PictureView view = picture.view();
    fill_with_edge_replication(view.y.data, view.y.stride, picture.width(), picture.height(), plane);
    return plane;
}

TEST(Vc1MotionModeChoice, RenderedAndFilmedPictures) {
    struct Case {
        int width;
        int height;
        Content content;
        bool rendered;
    };
    for (const Case& c : {
             Case{320, 240, Content::edges, true},
             Case{320, 240, Content::flat, true},
             Case{320, 240, Content::natural, false},
             Case{1280, 720, Content::natural, false},
             Case{97, 61, Content::edges, true},
             Case{97, 61, Content::natural, false},
             // Fewer rows than the first sampled one: the middle row is read.
             Case{64, 5, Content::edges, true},
             Case{64, 5, Content::natural, false},
             // No pair of neighbours at all.
             Case{1, 16, Content::edges, false},
         }) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + content_name(c.content));
        const SourcePicture picture(c.width, c.height, c.content);
        EXPECT_EQ(looks_rendered(aligned_luma(picture), c.width, c.height), c.rendered);
    }
}

}  // namespace
}  // namespace vc1::testing
