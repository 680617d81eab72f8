#include "effort_presets.h"

#include <array>
#include <cstddef>

namespace vc1 {
namespace {

constexpr SearchEffort fast_search = {.diamond_steps = 8, .bilinear_ranking = true};
constexpr SearchEffort near_search = {.diamond_steps = 32, .quarter_refinement = true};
constexpr SearchEffort far_search = {.coarse_hexagons = true, .diamond_steps = 32, .quarter_refinement = true};
constexpr SearchEffort thorough_search = {
    .coarse_hexagons = true, .diamond_steps = 32, .square_step = true, .window_radius = 4, .quarter_refinement = true};

// Each level adds what gave the most compression for its time over a sharp test pattern and
// smooth panning content: the transforms gain most where they pay and cost little where they do
// not, 4MV costs most for what it gives. Effort 0 is for live capture.
constexpr std::array<EffortPreset, highest_effort + 1> presets = {{
    {.search = fast_search, .half_sample_vectors = true},
    {.search = near_search},
    {.search = far_search},
    {.search = far_search, .variable_transforms = true},
    {.search = thorough_search, .variable_transforms = true, .four_mv = true, .intra_everywhere = true},
}};

}  // namespace

const EffortPreset& effort_preset(int effort) { return presets[static_cast<std::size_t>(effort)]; }

}  // namespace vc1
