#include "codec/G711.h"

#include <gtest/gtest.h>

#include <stdlib.h>

namespace voe {
namespace media {
namespace {

struct G711Row {
    const char* name;
    int16_t sample;
    uint8_t muLaw;
    int16_t muLawDecoded;
    uint8_t aLaw;
    int16_t aLawDecoded;
};

// Codes of the ITU-T tables; the even-bit inversion of A-law and the full
// inversion of mu-law are part of the wire form.
const G711Row kRows[] = {
    {"zero", 0, 0xFF, 0, 0xD5, 8},
    {"minus one", -1, 0x7E, -8, 0x55, -8},
    {"small positive", 100, 0xF2, 104, 0xD3, 104},
    {"small negative", -100, 0x72, -104, 0x53, -104},
    {"segment edge", 1000, 0xCE, 988, 0xFA, 1008},
    {"full scale positive", 32767, 0x80, 32124, 0xAA, 32256},
    {"full scale negative", -32768, 0x00, -32124, 0x2A, -32256},
};

TEST(G711, CodesMatchTheStandardTables)
{
    for (const G711Row& r : kRows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.muLaw, G711::LinearToMuLaw(r.sample));
        EXPECT_EQ(r.muLawDecoded, G711::MuLawToLinear(r.muLaw));
        EXPECT_EQ(r.aLaw, G711::LinearToALaw(r.sample));
        EXPECT_EQ(r.aLawDecoded, G711::ALawToLinear(r.aLaw));
    }
}

// Every code decodes to a value that encodes back to the same code (mu-law
// has two zeros, 0x7F and 0xFF, that both decode to 0), and the decoded
// values grow with the code within each sign.
TEST(G711, EveryCodeSurvivesARoundTrip)
{
    for (int c = 0; c < 256; ++c) {
        uint8_t code = static_cast<uint8_t>(c);
        int16_t mu = G711::MuLawToLinear(code);
        uint8_t muBack = G711::LinearToMuLaw(mu);
        EXPECT_TRUE(muBack == code || (code == 0x7F && muBack == 0xFF)) << "mu-law code " << c;
        EXPECT_EQ(code, G711::LinearToALaw(G711::ALawToLinear(code))) << "A-law code " << c;
    }
}

// Every 16-bit value decodes back to within one quantisation step of the
// segment its code lies in (the distance to the code with the neighbouring
// mantissa), so no value lands in a wrong segment or on a wrong step;
// beyond the largest code the error is the clipping.
TEST(G711, ErrorIsWithinOneStepOfItsSegment)
{
    for (int v = -32768; v <= 32767; ++v) {
        int16_t s = static_cast<int16_t>(v);
        uint8_t mu = G711::LinearToMuLaw(s);
        uint8_t a = G711::LinearToALaw(s);
        int muStep = abs(G711::MuLawToLinear(mu) - G711::MuLawToLinear(mu ^ 1));
        int aStep = abs(G711::ALawToLinear(a) - G711::ALawToLinear(a ^ 1));
        int muTarget = v > 32124 ? 32124 : (v < -32124 ? -32124 : v);
        int aTarget = v > 32256 ? 32256 : (v < -32256 ? -32256 : v);
        ASSERT_LE(abs(G711::MuLawToLinear(mu) - muTarget), muStep) << v;
        ASSERT_LE(abs(G711::ALawToLinear(a) - aTarget), aStep) << v;
    }
}

TEST(G711, BufferFunctionsMatchSampleFunctions)
{
    const int16_t pcm[] = {0, 1, -1, 1234, -1234, 32767, -32768, 77};
    const int n = sizeof(pcm) / sizeof(pcm[0]);
    uint8_t mu[n], a[n];
    int16_t muBack[n], aBack[n];
    G711::EncodeMuLaw(pcm, n, mu);
    G711::EncodeALaw(pcm, n, a);
    G711::DecodeMuLaw(mu, n, muBack);
    G711::DecodeALaw(a, n, aBack);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(G711::LinearToMuLaw(pcm[i]), mu[i]);
        EXPECT_EQ(G711::LinearToALaw(pcm[i]), a[i]);
        EXPECT_EQ(G711::MuLawToLinear(mu[i]), muBack[i]);
        EXPECT_EQ(G711::ALawToLinear(a[i]), aBack[i]);
    }
}

}  // namespace
}  // namespace media
}  // namespace voe
