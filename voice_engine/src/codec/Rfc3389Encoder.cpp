#include "Rfc3389Encoder.h"
#include "MediaFormat.h"

#include <math.h>

namespace voe {
namespace media {

namespace {

constexpr double kFullScale = 32768.0 * 32768.0;

uint8_t QuantizeReflection(double k)
{
    long q = lrint(k * 128.0) + 127;
    if (q < 0) q = 0;
    if (q > 254) q = 254;
    return static_cast<uint8_t>(q);
}

}  // namespace

int Rfc3389Encoder::Encode(const int16_t* pcm, int n, int order, uint8_t* out, int maxBytes)
{
    if (order < 0 || order > kMaxOrder || out == nullptr || maxBytes < 1 + order) return -1;
    if (n < 0 || (n > 0 && pcm == nullptr)) return -1;

    double r[kMaxOrder + 1] = {};
    for (int lag = 0; lag <= order; ++lag)
        for (int i = lag; i < n; ++i) r[lag] += double(pcm[i]) * pcm[i - lag];

    double meanSquare = n > 0 ? r[0] / n : 0.0;
    int level = 127;
    if (meanSquare > 0) {
        double db = -10.0 * log10(meanSquare / kFullScale);
        level = db < 0 ? 0 : (db > 127 ? 127 : static_cast<int>(lrint(db)));
    }
    out[0] = static_cast<uint8_t>(level);
    if (order == 0) return 1;

    // Levinson-Durbin on the autocorrelation, a slight lag window and white
    // noise correction keep it well conditioned on near-tonal input.
    double k[kMaxOrder + 1] = {};
    double a[kMaxOrder + 1] = {1.0};
    double error = r[0] * 1.0001;
    for (int i = 1; i <= order; ++i) {
        r[i] *= exp(-0.5 * pow(2 * kPi * 40.0 * i / 8000.0, 2));
    }
    for (int i = 1; i <= order && error > 0; ++i) {
        double acc = r[i];
        for (int j = 1; j < i; ++j) acc += a[j] * r[i - j];
        k[i] = -acc / error;
        if (k[i] > 0.99) k[i] = 0.99;
        if (k[i] < -0.99) k[i] = -0.99;
        double next[kMaxOrder + 1];
        for (int j = 1; j < i; ++j) next[j] = a[j] + k[i] * a[i - j];
        for (int j = 1; j < i; ++j) a[j] = next[j];
        a[i] = k[i];
        error *= 1.0 - k[i] * k[i];
    }
    for (int i = 1; i <= order; ++i) out[i] = QuantizeReflection(k[i]);
    return 1 + order;
}

}  // namespace media
}  // namespace voe
