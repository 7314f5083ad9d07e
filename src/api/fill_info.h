// What the C interface says of a judged image, in its own structure: shared
// with the page's bindings, which judge an image the worker holds in slices.
#pragma once

#include "api/trackfold.h"
#include "model/image/judge.h"

namespace trackfold {

void FillInfo(const Judgement& judgement, trackfold_info* info);

}  // namespace trackfold
