#include "Shortener.h"

#include "TimeStretch.h"

namespace voe {
namespace media {

int Shortener::Shorten(int16_t* pcm, int n) { return TimeStretch::Accelerate(pcm, n, kMinCut, kMaxCut); }

}  // namespace media
}  // namespace voe
