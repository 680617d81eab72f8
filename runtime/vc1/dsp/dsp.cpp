/*
 * Builds the kernel table the encoder calls through. It starts as a copy of the C table, and each
 * instruction-set level that both the CPU and the cap allow then writes its own functions over the
 * entries. An entry no level replaces keeps its C form, so c_dsp has to fill every slot, in the
 * member order of Dsp.
 */
#include "dsp/dsp.h"

#include <algorithm>

#include "dsp/kernels_c.h"
#include "loop_filter.h"
#include "transform.h"

#if defined(ASFW_X86_SIMD)
#include "dsp/x86/init_x86.h"
#endif

namespace vc1 {

const Dsp c_dsp = {
    SimdLevel::none,
    {sad16x16_c, sad8x8_c, sad16x16_x4_c, sad8x8_x4_c, ssd8x8_c, subtract8x8_c, add_residual_c},
    {bicubic_c, bilinear_c, chroma_c, bicubic_area_c, bilinear_sad16_c},
    {{forward_transform_8x8, forward_transform_8x4, forward_transform_4x8, forward_transform_4x4},
     {inverse_transform_8x8, inverse_transform_8x4, inverse_transform_4x8, inverse_transform_4x4}},
    {quantize_inter_block, dequantize_inter_block, quantize_block, dequantize_block},
    {collect_inter_c},
    {filter_edges_across_rows, filter_edges_across_columns},
};

Dsp make_dsp(SimdLevel cap) {
    Dsp dsp = c_dsp;
    dsp.level = std::min(cap, detected_simd_level());
#if defined(ASFW_X86_SIMD)
    if (dsp.level >= SimdLevel::sse2) {
        init_pixel_sse2(dsp.pixel);
        init_mc_sse2(dsp.mc);
        init_transform_sse2(dsp.transform);
        init_loop_filter_sse2(dsp.loop_filter);
        init_events_sse2(dsp.events);
    }
    // A level of ssse3 passes only the test above, so it runs the SSE2 kernels with the C
    // quantisers. The levels go upwards because the later call wins.
    if (dsp.level >= SimdLevel::sse41) {
        init_quant_sse41(dsp.quant);
    }
    if (dsp.level >= SimdLevel::avx2) {
        init_mc_avx2(dsp.mc);
        init_pixel_avx2(dsp.pixel);
        init_transform_avx2(dsp.transform);
        init_quant_avx2(dsp.quant);
        init_loop_filter_avx2(dsp.loop_filter);
    }
#endif
    return dsp;
}

}  // namespace vc1
