// The copies around each coded picture, in bands of rows on the encoder's threads: the
// caller's planes into the macroblock-aligned source, and the reconstruction out to the
// caller's cropped planes and into the padded reference the next picture predicts from.
// On one thread they took a tenth of a 1080p picture's time.
#pragma once

#include "motion_compensation.h"
#include "picture_planes.h"
#include "vc1_encoder.h"
#include "worker_pool.h"

namespace vc1 {

// planes: Y, Cb, Cr of a width x height picture (chroma rounded up to half).
void fill_source(const PlaneView* const planes[3], int width, int height, AlignedPicture& source, WorkerPool& pool);

// Either output may be null.
void copy_reconstruction(const AlignedPicture& reconstructed, int width, int height, Picture* cropped,
                         ReferencePicture* reference, WorkerPool& pool);

}  // namespace vc1
