// The partial credit model: the partial credit face with a fixed slope.
#include "engine/pcm.h"

#include "engine/gpcm.h"

namespace vordex::link {

const ItemModel& pcm_model() { return partial_credit_model(false); }

}  // namespace vordex::link
