// In-place complex FFT of a power-of-two length, for the spectral
// analysis of silence descriptors and the synthesis of comfort noise.
// Unnormalised both ways: Inverse(Forward(x)) = n * x.
#ifndef VOE_MEDIA_FFT_H
#define VOE_MEDIA_FFT_H

#include <vector>

namespace voe {
namespace media {

class Fft {
public:
    // n: a power of two, 2..4096.
    explicit Fft(int n);

    int Size() const { return n_; }
    void Forward(float* re, float* im) const { Transform(re, im, -1.f); }
    void Inverse(float* re, float* im) const { Transform(re, im, 1.f); }

private:
    void Transform(float* re, float* im, float sign) const;

    int n_;
    std::vector<float> cos_;
    std::vector<float> sin_;
    std::vector<int> reversed_;
};

}  // namespace media
}  // namespace voe

#endif  // VOE_MEDIA_FFT_H
