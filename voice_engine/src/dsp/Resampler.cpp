#include "Resampler.h"
#include "MediaFormat.h"

#include <string.h>

#include <speex/speex_resampler.h>

namespace voe {
namespace media {

namespace {
// speexdsp quality 0..10; 5 is its desktop default and costs little at
// these rates.
constexpr int kQuality = 5;
}

struct Resampler::State {
    SpeexResamplerState* speex = nullptr;
};

Resampler::Resampler(int inRate, int outRate) : state_(new State), inRate_(inRate), outRate_(outRate)
{
    if (inRate < 8000 || inRate > 96000 || outRate < 8000 || outRate > 96000) return;
    int error = 0;
    state_->speex = speex_resampler_init(1, inRate, outRate, kQuality, &error);
    if (error != RESAMPLER_ERR_SUCCESS) state_->speex = nullptr;
    // Start without the filter's initial run-in of zeros being counted as
    // missing output: skip_zeros would drop the first samples instead and
    // make blocks uneven, so it is left out on purpose.
}

Resampler::~Resampler()
{
    if (state_->speex) speex_resampler_destroy(state_->speex);
    delete state_;
}

bool Resampler::IsValid() const { return state_->speex != nullptr; }

int Resampler::Process(const int16_t* in, int n, int16_t* out, int maxOut)
{
    if (!IsValid() || n < 0 || maxOut < 0 || (n > 0 && (in == nullptr || out == nullptr))) return -1;
    if (n == 0) return 0;
    spx_uint32_t inLen = static_cast<spx_uint32_t>(n);
    spx_uint32_t outLen = static_cast<spx_uint32_t>(maxOut);
    if (speex_resampler_process_int(state_->speex, 0, in, &inLen, out, &outLen) != RESAMPLER_ERR_SUCCESS)
        return -1;
    return static_cast<int>(outLen);
}

void Resampler::Reset()
{
    if (state_->speex) speex_resampler_reset_mem(state_->speex);
}

}  // namespace media
}  // namespace voe
