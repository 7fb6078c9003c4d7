// The enhancement chain: one fixed sequence of filters and shapers steered by
// an EnhancerParams record.
//
// Everything runs in single precision in the order the operations are written
// (the library is compiled without contraction), so results are bit-stable.
// The stages up to the output ceiling are causal and sample-by-sample, so they
// may run in any arrangement that keeps each stage's operations and each
// sample's order through the stages: block by block, in groups a block
// apart that share one loop (so the CPU overlaps the feedback paths of
// different sections), with the stages that keep no state in loops of their
// own, and with channels, groups or frames side by side in SSE lanes. Each
// arrangement gives the same bits as running every stage over the whole
// channel in turn. The ceiling needs the peak of the whole channel and
// therefore runs as a second pass.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

#include "sample_enhancer/internal.h"
#include "sample_enhancer/sample_enhancer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sample_enhancer {
namespace {

using detail::v4f;
using detail::v4i;

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Clamp that tolerates an empty range (lo > hi), which the callers check for
// separately; never undefined.
float clampf(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }

float db_to_amp20(float db) { return std::pow(10.0f, db / 20.0f); }
float db_to_amp40(float db) { return std::pow(10.0f, db / 40.0f); }

// A cut stage runs for a finite depth above 0.1 dB; deeper than 24 dB it is
// held at 24, since an unbounded depth drives the bell's amplitude to 0 and
// its coefficients to infinity, which would turn the whole file into NaN.
bool cut_depth_ok(float db) { return std::isfinite(db) && std::fabs(db) > 0.1f; }
float cut_depth(float db) { return std::min(std::fabs(db), 24.0f); }

Biquad normalised(float b0, float b1, float b2, float a0, float a1, float a2) {
  Biquad q;
  q.b0 = b0 / a0;
  q.b1 = b1 / a0;
  q.b2 = b2 / a0;
  q.a1 = a1 / a0;
  q.a2 = a2 / a0;
  return q;
}

struct Trig {
  float c, s;
};
Trig trig(float fs, float f) {
  const float w0 = kTwoPi * f / fs;
  return {std::cos(w0), std::sin(w0)};
}

// Lane-generic helpers with the exact semantics of the scalar std:: forms.
template <class V, class M>
V select(M m, V a, V b) {
  return m ? a : b;
}
template <class V>
V vmin(V a, V b) {
  return select(b < a, b, a);  // std::min
}
template <class V>
V vmax(V a, V b) {
  return select(a < b, b, a);  // std::max
}
template <class V>
V vabs(V x) {
  if constexpr (std::is_same_v<V, float>) {
    return std::fabs(x);
  } else {
    typedef std::int32_t vi __attribute__((vector_size(sizeof(V))));
    return reinterpret_cast<V>(reinterpret_cast<vi>(x) & 0x7FFFFFFF);
  }
}

template <class M>
bool any_lane(M m) {
  if constexpr (std::is_same_v<M, bool>) {
    return m;
  } else {
#if defined(__SSE2__)
    return _mm_movemask_ps(reinterpret_cast<__m128>(m)) != 0;  // not through memory lane by lane
#else
    for (std::size_t k = 0; k < sizeof(M) / sizeof(m[0]); ++k)
      if (m[k]) return true;
    return false;
#endif
  }
}

// A section's coefficients spread over every lane of V once, so the loops
// multiply by them straight from memory instead of spreading a scalar each
// time they use it.
template <class V>
struct Coefs {
  V b0, b1, b2, a1, a2;
  Coefs() : b0(V{} + 0.0f), b1(b0), b2(b0), a1(b0), a2(b0) {}
  explicit Coefs(const Biquad& q) : b0(V{} + q.b0), b1(V{} + q.b1), b2(V{} + q.b2), a1(V{} + q.a1), a2(V{} + q.a2) {}
};

// One enabled section of the chain, or none.
template <class V>
struct Stage {
  bool on = false;
  Coefs<V> q;
  void set(const Biquad& b) {
    on = true;
    q = Coefs<V>(b);
  }
};

// Direct Form I state of one section over V.
template <class V>
struct State {
  V x1 = V{} + 0.0f, x2 = V{} + 0.0f, y1 = V{} + 0.0f, y2 = V{} + 0.0f;
  V process(const Coefs<V>& q, V x) {
    const V y = q.b0 * x + q.b1 * x1 + q.b2 * x2 - q.a1 * y1 - q.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// The transient shaper: two envelope followers on |x| and the gain they set.
template <class V>
struct Follower {
  V slow_att, slow_rel, fast_att, fast_rel, gs, ga_extra;
  V slow = V{} + 0.0f, fast = V{} + 0.0f;
  V process(V x) {
    const V one = V{} + 1.0f;
    const V a = vabs(x);
    const V ks = select(a > slow, slow_att, slow_rel);
    slow = ks * slow + (one - ks) * a;
    const V kf = select(a > fast, fast_att, fast_rel);
    fast = kf * fast + (one - kf) * a;
    const V t = vmin(vmax(fast - slow, V{} + 0.0f) / (slow + 0.05f), V{} + 1.5f);
    return x * gs * (one + ga_extra * t);
  }
};

// The chain's sections in order: highpass, mud, harshness, shelf, presence,
// lowpass. The first two form group A, the next two B, the last two C.
enum { kHighpass, kMud, kHarshness, kShelf, kPresence, kLowpass, kSections };

constexpr std::size_t kBlock = 128;

// One pass over a block (see run_chain) when every section and the shaper
// are on and every group has a block: nothing is tested per frame, and with
// its own copies of the coefficients and the state, which nothing else can
// reach, the compiler keeps what it can in registers.
template <class V>
[[gnu::noinline]] void full_pass(const Stage<V> (&sec)[kSections], State<V> (&state)[kSections], Follower<V>& shaper,
                                 const V* __restrict in, V* __restrict ab, V* __restrict bc, V* __restrict cd,
                                 V* __restrict out) {
  const Coefs<V> q0 = sec[0].q, q1 = sec[1].q, q2 = sec[2].q, q3 = sec[3].q, q4 = sec[4].q, q5 = sec[5].q;
  State<V> s0 = state[0], s1 = state[1], s2 = state[2], s3 = state[3], s4 = state[4], s5 = state[5];
  Follower<V> f = shaper;
  for (std::size_t i = 0; i < kBlock; ++i) {
    out[i] = f.process(cd[i]);
    cd[i] = s5.process(q5, s4.process(q4, bc[i]));
    bc[i] = s3.process(q3, s2.process(q2, ab[i]));
    ab[i] = s1.process(q1, s0.process(q0, in[i]));
  }
  state[0] = s0, state[1] = s1, state[2] = s2, state[3] = s3, state[4] = s4, state[5] = s5;
  shaper = f;
}

// Stereo fills all four lanes: two groups share a v4f, one group in lanes
// 0-1 and the next, a block behind, in lanes 2-3, each lane with its own
// section's coefficients:
//   P1: highpass then mud (block j)  |  harshness then shelf (block j - 1)
//   P2: presence (block j - 2)       |  lowpass (block j - 3)
// and the shaper's slow and fast followers of block j - 3 side by side. A
// lane does exactly the arithmetic it would alone, so the bits are the same.
// Frames are two floats: left and right.
struct PackedStereo {
  Coefs<v4f> p1a, p1b, p2;
  v4f att, rel, gs, ga_extra;
  // P1's input and the outputs of its two sections (the second section's
  // input is the first's output), P2's input and output, the followers.
  v4f x1{}, x2{}, y1{}, y2{}, z1{}, z2{}, u1{}, u2{}, w1{}, w2{}, env{};
  // Per lane, whether its section (and the shaper) is on. A section that is
  // off has zero coefficients and passes its input on unchanged.
  v4i on1{}, on2{}, on3{}, on_shaper{};
};

inline v4f load2(const float* p) {
  std::uint64_t pair;
  std::memcpy(&pair, p, sizeof pair);
  return reinterpret_cast<v4f>(detail::v2u{pair, 0});  // one 8-byte load, the upper lanes zero
}
inline v4f low_high(v4f lo, v4f hi) { return __builtin_shufflevector(lo, hi, 0, 1, 4, 5); }
inline void store_low(float* p, v4f v) { std::memcpy(p, &v, 2 * sizeof(float)); }
inline void store_high(float* p, v4f v) { store_low(p, __builtin_shufflevector(v, v, 2, 3, 2, 3)); }

// One pass: `in` is block j after DC removal; g1 holds group 1's output
// (read for block j - 1, then written for block j), sat the saturated
// output of group 2 (read for block j - 2, then written raw for block j - 1),
// g3 group 3's output (block j - 3, then j - 2); `out` gets the shaper's
// output for block j - 3.
// Bypass: some section or the shaper is off, and each result is chosen per
// lane between the section's output and its input.
template <bool Bypass>
[[gnu::noinline]] void packed_pass(PackedStereo& ps, const float* __restrict in, float* __restrict g1,
                                   float* __restrict sat, float* __restrict g3, float* __restrict out) {
  const v4i on1 = ps.on1, on2 = ps.on2, on3 = ps.on3, on_shaper = ps.on_shaper;
  const Coefs<v4f> a = ps.p1a, b = ps.p1b, c = ps.p2;
  const v4f att = ps.att, rel = ps.rel, gs = ps.gs, ga_extra = ps.ga_extra;
  v4f x1 = ps.x1, x2 = ps.x2, y1 = ps.y1, y2 = ps.y2, z1 = ps.z1, z2 = ps.z2;
  v4f u1 = ps.u1, u2 = ps.u2, w1 = ps.w1, w2 = ps.w2, env = ps.env;
  const v4f one = v4f{} + 1.0f, zero = v4f{} + 0.0f;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const v4f u = low_high(load2(sat + 2 * i), load2(g3 + 2 * i));
    v4f w = c.b0 * u + c.b1 * u1 + c.b2 * u2 - c.a1 * w1 - c.a2 * w2;
    if constexpr (Bypass) w = select(on3, w, u);
    u2 = u1, u1 = u, w2 = w1, w1 = w;
    store_low(g3 + 2 * i, w);

    const v4f d = __builtin_shufflevector(w, w, 2, 3, 2, 3);
    const v4f ad = vabs(d);
    const v4f k = select(ad > env, att, rel);
    env = k * env + (one - k) * ad;
    const v4f fast = __builtin_shufflevector(env, env, 2, 3, 2, 3);
    const v4f t = vmin(vmax(fast - env, zero) / (env + 0.05f), v4f{} + 1.5f);
    v4f o = d * gs * (one + ga_extra * t);
    if constexpr (Bypass) o = select(on_shaper, o, d);
    store_low(out + 2 * i, o);

    const v4f x = low_high(load2(in + 2 * i), load2(g1 + 2 * i));
    v4f y = a.b0 * x + a.b1 * x1 + a.b2 * x2 - a.a1 * y1 - a.a2 * y2;
    if constexpr (Bypass) y = select(on1, y, x);
    v4f z = b.b0 * y + b.b1 * y1 + b.b2 * y2 - b.a1 * z1 - b.a2 * z2;
    if constexpr (Bypass) z = select(on2, z, y);
    x2 = x1, x1 = x, y2 = y1, y1 = y, z2 = z1, z1 = z;
    store_low(g1 + 2 * i, z);
    store_high(sat + 2 * i, z);
  }
  ps.x1 = x1, ps.x2 = x2, ps.y1 = y1, ps.y2 = y2, ps.z1 = z1, ps.z2 = z2;
  ps.u1 = u1, ps.u2 = u2, ps.w1 = w1, ps.w2 = w2, ps.env = env;
}

}  // namespace

void Biquad::run(std::span<float> buf) {
  for (float& x : buf) x = process(x);
}

Biquad design_highpass(float fs, float freq, float alpha_div) {
  const auto [c, s] = trig(fs, freq);
  const float alpha = s / alpha_div;
  return normalised((1.0f + c) / 2.0f, -(1.0f + c), (1.0f + c) / 2.0f, 1.0f + alpha, -2.0f * c, 1.0f - alpha);
}

Biquad design_lowpass(float fs, float freq, float alpha_div) {
  const auto [c, s] = trig(fs, freq);
  const float alpha = s / alpha_div;
  return normalised((1.0f - c) / 2.0f, 1.0f - c, (1.0f - c) / 2.0f, 1.0f + alpha, -2.0f * c, 1.0f - alpha);
}

Biquad design_peaking(float fs, float freq, float alpha_div, float a) {
  const auto [c, s] = trig(fs, freq);
  const float alpha = s / alpha_div;
  return normalised(1.0f + alpha * a, -2.0f * c, 1.0f - alpha * a, 1.0f + alpha / a, -2.0f * c, 1.0f - alpha / a);
}

Biquad design_low_shelf(float fs, float freq, float a) {
  const auto [c, s] = trig(fs, freq);
  const float alpha = s / 2.0f * 1.4142135f;  // shelf slope 1
  const float t = 2.0f * std::sqrt(a) * alpha;
  return normalised(a * ((a + 1.0f) - (a - 1.0f) * c + t), 2.0f * a * ((a - 1.0f) - (a + 1.0f) * c),
                    a * ((a + 1.0f) - (a - 1.0f) * c - t), (a + 1.0f) + (a - 1.0f) * c + t,
                    -2.0f * ((a - 1.0f) + (a + 1.0f) * c), (a + 1.0f) + (a - 1.0f) * c - t);
}

Biquad design_high_shelf(float fs, float freq, float a) {
  const auto [c, s] = trig(fs, freq);
  const float alpha = s / 2.0f * 1.4142135f;
  const float t = 2.0f * std::sqrt(a) * alpha;
  return normalised(a * ((a + 1.0f) + (a - 1.0f) * c + t), -2.0f * a * ((a - 1.0f) + (a + 1.0f) * c),
                    a * ((a + 1.0f) + (a - 1.0f) * c - t), (a + 1.0f) - (a - 1.0f) * c + t,
                    2.0f * ((a - 1.0f) - (a + 1.0f) * c), (a + 1.0f) - (a - 1.0f) * c - t);
}

Biquad warmth_bell(std::uint32_t sample_rate) {
  const float fs = static_cast<float>(sample_rate);
  return design_peaking(fs, std::min(450.0f, 0.49f * fs), 2.0f, 1.023293f);
}

namespace {

// Up to four channels of one frame as one SSE value: every arithmetic
// operation acts on all lanes at once with exactly the bits the scalar
// operation gives, so a stereo (or quad) file renders what separate channel
// passes would, in a fraction of the instructions. Unused lanes hold silence.

template <class V>
constexpr std::size_t lanes = sizeof(V) / sizeof(float);

template <class V>
float lane(const V& v, std::size_t i) {
  if constexpr (std::is_same_v<V, float>) {
    (void)i;
    return v;
  } else {
    return v[i];
  }
}

// G channels of interleaved frames (stride `ch`) as the first lanes of a v4f.
template <std::size_t G>
struct LaneIo {
  const float* in;
  float* out;
  std::size_t ch;
  static v4f gather(const float* base) {
    // Two or four channels are one load. (Copying them into a zeroed vector
    // instead goes through the stack and stalls on every frame.)
    if constexpr (G == 4) {
      v4f v;
      std::memcpy(&v, base, sizeof v);
      return v;
    } else if constexpr (G == 2) {
      return load2(base);
    } else {
      v4f v = {0.0f, 0.0f, 0.0f, 0.0f};
      for (std::size_t k = 0; k < G; ++k) v[k] = base[k];
      return v;
    }
  }
  v4f load(std::size_t f) const { return gather(in + f * ch); }
  v4f reload(std::size_t f) const { return gather(out + f * ch); }
  void store(std::size_t f, v4f v) const {
    for (std::size_t k = 0; k < G; ++k) out[f * ch + k] = v[k];
  }
};

// The chain in place over `frames` values of V: one channel (V = float) or up
// to four channels side by side (V = v4f).
// Frames are read and written through an Io: load(i) gives frame i of the
// input, store(i, v) writes frame i of the output and reload(i) reads it back.
// The chain itself holds only a few blocks and the wow's history, so a stereo
// file needs no working copy beyond the result.
template <class V, class Io>
void run_chain(Io io, std::size_t frames, std::uint32_t sample_rate, const EnhancerParams& p) {
  if (frames == 0) return;
  const std::size_t n = frames;
  const float fs = static_cast<float>(sample_rate);
  const float nyq49 = 0.49f * fs;
  const float nyq48 = 0.48f * fs;

  // DC removal: the mean of each lane in double precision, subtracted in single.
  V mean = V{} + 0.0f;
  {
    double sum[lanes<V>] = {};
    for (std::size_t i = 0; i < n; ++i) {
      const V v = io.load(i);
      for (std::size_t l = 0; l < lanes<V>; ++l) sum[l] += static_cast<double>(lane(v, l));
    }
    for (std::size_t l = 0; l < lanes<V>; ++l) {
      const float m = static_cast<float>(sum[l] / static_cast<double>(n));
      if constexpr (std::is_same_v<V, float>)
        mean = m;
      else
        mean[l] = m;
    }
  }

  // Stage set-up. A stage whose frequency range is empty at this sample rate
  // (a header claiming a few Hz) is skipped rather than designed from nonsense.
  Stage<V> sec[kSections];
  Stage<V>&hp = sec[kHighpass], &mud = sec[kMud], &harsh = sec[kHarshness], &shelf = sec[kShelf],
  &presence = sec[kPresence], &lp = sec[kLowpass];
  if (p.highpass_freq > 15.0f && nyq49 >= 10.0f) {
    hp.set(design_highpass(fs, clampf(p.highpass_freq, 10.0f, nyq49), 1.414f));
  }
  if (cut_depth_ok(p.mud_cut_db) && nyq49 >= 20.0f) {
    const float q = clampf(p.mud_q, 0.5f, 3.0f);
    mud.set(design_peaking(fs, clampf(p.mud_freq, 20.0f, nyq49), 2.0f * q, db_to_amp40(-cut_depth(p.mud_cut_db))));
  }
  if (cut_depth_ok(p.harshness_cut_db) && nyq49 >= 20.0f) {
    const float f = clampf(clampf(p.harshness_freq, 2000.0f, 7000.0f), 20.0f, nyq49);
    harsh.set(design_peaking(fs, f, 3.6f, db_to_amp40(-cut_depth(p.harshness_cut_db))));
  }
  if (std::fabs(p.eq_200hz) > 0.1f && nyq49 > 0.0f) {
    shelf.set(design_low_shelf(fs, std::min(200.0f, nyq49), db_to_amp40(clampf(p.eq_200hz, -6.0f, 3.0f))));
  }
  if (std::fabs(p.presence_boost_db) > 0.1f && nyq49 >= 20.0f) {
    const float f = clampf(clampf(p.presence_boost_hz, 2000.0f, 18000.0f), 20.0f, nyq49);
    presence.set(design_peaking(fs, f, 2.4f, db_to_amp40(clampf(p.presence_boost_db, 0.0f, 4.5f))));
  }
  if (p.lowpass_freq < nyq48 && nyq48 >= 4000.0f) {
    const float f = clampf(clampf(p.lowpass_freq, 4000.0f, nyq48), 100.0f, nyq49);
    lp.set(design_lowpass(fs, f, 1.414f));
  }
  State<V> state[kSections];

  // Saturation.
  const float sat_g =
      db_to_amp20(clampf(p.drive_db, 0.0f, 4.0f)) * (1.0f + 0.8f * clampf(p.saturation_drive, 0.0f, 1.0f));
  const float mix = clampf(p.saturation_mix, 0.0f, 1.0f);
  const float dry = 1.0f - mix;
  const float h = clampf(p.harmonic_odd_even, -1.0f, 1.0f);
  const float even = 0.12f * h;
  const float sat_norm = std::max(sat_g, 1.0f);
  const bool rational = h >= 0.0f;

  // Transient shaper: two envelope followers on |x|.
  const bool shaper = std::fabs(p.transient_attack_boost) > 0.1f || std::fabs(p.transient_sustain_db) > 0.1f;
  const auto coef = [fs](float t) { return std::exp(-1.0f / (t * fs)); };
  const float slow_att = coef(0.025f), slow_rel = coef(0.070f);
  const float fast_att = coef(0.002f), fast_rel = coef(0.015f);
  const float ga = db_to_amp20(clampf(p.transient_attack_boost, 0.0f, 5.0f));
  const float gs = db_to_amp20(clampf(p.transient_sustain_db, -4.0f, 2.0f));
  const float ga_extra = std::max(ga - 1.0f, 0.0f);
  const auto all = [](float v) { return V{} + v; };
  Follower<V> follower{all(slow_att), all(slow_rel), all(fast_att), all(fast_rel), all(gs), all(ga_extra)};

  // Wow and flutter: a short ring buffer read at a delay swinging 0..depth.
  // The delay depends only on the sample index, so all lanes share it.
  const bool wow = p.wow_flutter > 0.05f;
  std::size_t ring_len = 0;
  float depth = 0.0f;
  if (wow) {
    const auto d = static_cast<std::size_t>(std::floor(0.003f * fs));
    ring_len = d + 4;
    depth = 8.0f * std::min(p.wow_flutter, 1.0f);
    if (d >= 2) depth = std::min(depth, static_cast<float>(d - 2));
  }
  const float ring_lenf = static_cast<float>(ring_len);
  const float wow_rate = 7.539823f;  // 2*pi*1.2 Hz

  // The saturation's constants spread over the lanes once.
  const V zero = all(0.0f), one = all(1.0f);
  const V v_sat_g = all(sat_g), v_even = all(even), v_sat_norm = all(sat_norm), v_mix = all(mix), v_dry = all(dry);

  // The filters and the shaper's followers carry state from frame to frame;
  // on its own, each runs at the latency of its feedback path per frame. So
  // they run in four groups skewed by a block: in one pass over the frames
  // of a block, group A works on block j, B on block j - 1, and so on, each
  // reading what the group before it wrote one pass earlier. The groups of a
  // pass share no data, and the CPU overlaps all their feedback paths. The
  // stages that keep no state (the saturation, the wow's reading of its
  // delay line, the output and its peak) run after each pass as loops of
  // their own over a whole block, which the CPU overlaps freely too. A
  // block's frames meet the stages in the same order either way, and each
  // stage's arithmetic is unchanged, so the bits are the same.
  //   A: DC removal, highpass, mud    B: harshness, shelf; then saturation
  //   C: presence, lowpass            D: transient shaper
  //   then: wow, the output and its peak
  // C and D drop out when all their stages are off. Frames past the end (in
  // the last block) enter as silence; nothing is read after them, and they
  // are neither written nor measured. Stereo runs the same stages two groups
  // to a v4f (see packed_pass).
  const std::size_t blocks = (n + kBlock - 1) / kBlock;
  const bool has_c = presence.on || lp.on;
  const std::size_t rank_c = 2, rank_d = rank_c + (has_c ? 1 : 0), last = rank_d - (shaper ? 0 : 1);
  const bool full = hp.on && mud.on && harsh.on && shelf.on && presence.on && lp.on && shaper;
  V in[kBlock], to_b[kBlock], to_c[kBlock], to_d[kBlock], to_end[kBlock];
  std::fill(std::begin(to_b), std::end(to_b), zero);
  V* const b_out = has_c ? to_c : (shaper ? to_d : to_end);
  V* const c_out = shaper ? to_d : to_end;
  V peak = zero;
  // The wow's delay line as a history: a window of the ring_len frames before
  // the block, then the block, starting at `hist_base`. A ring slot read at
  // frame g holds the frame written (w - k) mod ring_len frames earlier, or
  // the ring's initial silence. The window slides on through spare room and
  // is moved back to the start only when it reaches the end, so a long ring
  // (a high sample rate) is copied about once per frame, not once per block.
  const std::size_t hist_room = wow ? ring_len + kBlock + std::max(ring_len, 8 * kBlock) : 0;
  // (Stereo keeps its own, as frames of two floats.)
  std::vector<V> hist(std::is_same_v<Io, LaneIo<2>> ? 0 : hist_room, zero);
  std::size_t hist_base = 0;
  // After a block of `len` frames: the window moves on by `len`, back to the
  // start of `buf` (`width` values a frame) when no block would fit after it.
  const auto slide = [&](auto& buf, std::size_t& base, std::size_t len, std::size_t width) {
    base += len;
    if (base + ring_len + kBlock > hist_room) {
      std::copy(buf.begin() + static_cast<std::ptrdiff_t>(width * base),
                buf.begin() + static_cast<std::ptrdiff_t>(width * (base + ring_len)), buf.begin());
      base = 0;
    }
  };
  // Where each frame of a block reads the delay line, and with what weights.
  // The ring slot a frame writes is its index modulo ring_len; the slot it
  // reads, k, holds the frame (w - k) mod ring_len before it.
  std::uint32_t tap0[kBlock], tap1[kBlock];
  float frac[kBlock], rest[kBlock];
  const auto back = [ring_len](auto slot, auto w) { return slot <= w ? w - slot : w + ring_len - slot; };
  const auto wow_tap = [&](std::size_t s0, std::size_t i) {
    const std::size_t w = (s0 + i) % ring_len;
    const float delay = (detail::sin_f32(wow_rate * static_cast<float>(s0 + i) / fs) * 0.5f + 0.5f) * depth;
    float r = static_cast<float>(w) - delay;
    if (r < 0.0f) r += ring_lenf;
    if (r >= ring_lenf) r -= ring_lenf;  // the floating remainder, exact on [L, 2L)
    // A delay deeper than the ring (sample rates below about 670 Hz) leaves
    // r negative; then, as for NaN, the last slot is read.
    const std::size_t k = r >= 0.0f ? std::min(static_cast<std::size_t>(std::floor(r)), ring_len - 1) : ring_len - 1;
    const std::size_t k1 = k + 1 == ring_len ? 0 : k + 1;
    frac[i] = r - static_cast<float>(k);
    rest[i] = 1.0f - frac[i];
    tap0[i] = static_cast<std::uint32_t>(ring_len + i - back(k, w));
    tap1[i] = static_cast<std::uint32_t>(ring_len + i - back(k1, w));
  };
  // The same for four frames at once, lane for lane the same operations:
  // where r is not negative, truncation is its floor. Frame indices must fit
  // 32 bits, which leaves the rare longer file to the frame-by-frame form.
  const auto wow_taps = [&](std::size_t s0, std::size_t len) {
    std::size_t i = 0;
    if (s0 + len < (std::size_t{1} << 31)) {
      const v4i lane = {0, 1, 2, 3};
      const auto L = static_cast<std::int32_t>(ring_len);
      // The delays first: a loop of its own keeps each step's chain of
      // dependent operations short enough for the CPU to overlap many steps.
      // Two steps at a time give it two independent chains.
      v4f delays[kBlock / 4];
      const auto delay4 = [&](std::size_t q) {
        const v4i g = static_cast<std::int32_t>(s0 + q) + lane;
        return (detail::sin_f32x4(wow_rate * __builtin_convertvector(g, v4f) / fs) * 0.5f + 0.5f) * depth;
      };
      std::size_t q = 0;
      for (; q + 8 <= len; q += 8) {
        const v4f d0 = delay4(q), d1 = delay4(q + 4);
        delays[q / 4] = d0, delays[q / 4 + 1] = d1;
      }
      if (q + 4 <= len) delays[q / 4] = delay4(q);
      auto w0 = static_cast<std::int32_t>(s0 % ring_len);
      for (; i + 4 <= len; i += 4, w0 = w0 + 4 >= L ? w0 + 4 - L : w0 + 4) {
        const v4f delay = delays[i / 4];
        v4i w = w0 + lane;
        w = w >= L ? w - L : w;
        v4f r = __builtin_convertvector(w, v4f) - delay;
        r = r < 0.0f ? r + ring_lenf : r;
        r = r >= ring_lenf ? r - ring_lenf : r;
        v4i k = __builtin_convertvector(r, v4i);
        k = (r >= 0.0f) & (k < L) ? k : L - 1;
        const v4i k1 = k + 1 == L ? 0 : k + 1;
        const v4f f = r - __builtin_convertvector(k, v4f);
        const v4i here = static_cast<std::int32_t>(ring_len + i) + lane;
        const v4i t0 = here - (k <= w ? w - k : w + L - k), t1 = here - (k1 <= w ? w - k1 : w + L - k1);
        const v4f rf = 1.0f - f;
        std::memcpy(tap0 + i, &t0, sizeof t0);
        std::memcpy(tap1 + i, &t1, sizeof t1);
        std::memcpy(frac + i, &f, sizeof f);
        std::memcpy(rest + i, &rf, sizeof rf);
      }
    }
    for (; i < len; ++i) wow_tap(s0, i);
  };
  const auto at = [blocks](std::size_t j, std::size_t rank) {
    return j >= rank && j - rank < blocks ? j - rank : blocks;  // `blocks`: idle in this pass
  };
  // The saturation over `count` values, in place.
  const auto saturate = [&](V* buf, std::size_t count) {
    if (rational)
      for (std::size_t i = 0; i < count; ++i) {
        const V x = buf[i], u = v_sat_g * x;
        const V v = u + v_even * vmin(u * u, one);
        buf[i] = ((v / (one + vabs(v))) / v_sat_norm) * v_mix + x * v_dry;
      }
    else
      for (std::size_t i = 0; i < count; ++i) {
        const V x = buf[i];
        buf[i] = (detail::tanh_v(v_sat_g * x) / v_sat_norm) * v_mix + x * v_dry;
      }
  };
  // Block `be` leaves the chain: the wow, then the output and its peak.
  const auto finish = [&](std::size_t be) {
    const std::size_t s0 = be * kBlock, len = std::min(kBlock, n - s0);
    if (wow) {
      std::copy(to_end, to_end + len, hist.begin() + static_cast<std::ptrdiff_t>(hist_base + ring_len));
      wow_taps(s0, len);
      const V* h = hist.data() + hist_base;
      for (std::size_t i = 0; i < len; ++i) to_end[i] = rest[i] * h[tap0[i]] + frac[i] * h[tap1[i]];
      slide(hist, hist_base, len, 1);
    }
    for (std::size_t i = 0; i < len; ++i) io.store(s0 + i, to_end[i]);
    // The peak in four running maxima, so that no chain of compares runs
    // through every frame; a maximum does not depend on the order it is
    // taken in (no NaN ever enters one).
    V pk1 = zero, pk2 = zero, pk3 = zero;
    std::size_t i = 0;
    for (; i + 4 <= len; i += 4) {
      peak = vmax(peak, vabs(to_end[i]));
      pk1 = vmax(pk1, vabs(to_end[i + 1]));
      pk2 = vmax(pk2, vabs(to_end[i + 2]));
      pk3 = vmax(pk3, vabs(to_end[i + 3]));
    }
    for (; i < len; ++i) peak = vmax(peak, vabs(to_end[i]));
    peak = vmax(vmax(peak, pk1), vmax(pk2, pk3));
  };
  if constexpr (std::is_same_v<Io, LaneIo<2>>) {
    // Stereo: four groups in two shared v4f (see packed_pass), a block
    // apart each. Groups waiting for their first block start from silence
    // and zero state, which silence keeps at zero (every section's b0 is
    // positive, a section that is off has all zero), so they may run
    // early; after the last block they run on what no one reads.
    const auto two = [](const Stage<V>& lo, const Stage<V>& hi) {
      const auto mix2 = [](V l, V h) { return __builtin_shufflevector(l, h, 0, 1, 4, 5); };
      Coefs<V> c;
      c.b0 = mix2(lo.q.b0, hi.q.b0), c.b1 = mix2(lo.q.b1, hi.q.b1), c.b2 = mix2(lo.q.b2, hi.q.b2);
      c.a1 = mix2(lo.q.a1, hi.q.a1), c.a2 = mix2(lo.q.a2, hi.q.a2);
      return c;
    };
    PackedStereo ps;
    ps.p1a = two(hp, harsh), ps.p1b = two(mud, shelf), ps.p2 = two(presence, lp);
    ps.att = V{slow_att, slow_att, fast_att, fast_att}, ps.rel = V{slow_rel, slow_rel, fast_rel, fast_rel};
    ps.gs = all(gs), ps.ga_extra = all(ga_extra);
    const auto on = [](bool lo, bool hi) { return v4i{-lo, -lo, -hi, -hi}; };
    ps.on1 = on(hp.on, harsh.on), ps.on2 = on(mud.on, shelf.on), ps.on3 = on(presence.on, lp.on);
    ps.on_shaper = on(shaper, shaper);
    alignas(16) float flat_in[2 * kBlock], g1[2 * kBlock] = {}, sat[2 * kBlock] = {}, g3[2 * kBlock] = {};
    alignas(16) float flat_out[2 * kBlock], wowed[2 * kBlock];
    // The wow's history as frames of two floats.
    std::vector<float> hist2(2 * hist_room, 0.0f);
    std::size_t hist2_base = 0;
    // finish for a block of two-float frames: two frames per v4f.
    const auto finish_flat = [&](std::size_t be) {
      const std::size_t s0 = be * kBlock, len = std::min(kBlock, n - s0);
      const float* src = flat_out;
      if (wow) {
        std::copy(flat_out, flat_out + 2 * len,
                  hist2.begin() + static_cast<std::ptrdiff_t>(2 * (hist2_base + ring_len)));
        wow_taps(s0, len);
        const float* h = hist2.data() + 2 * hist2_base;
        std::size_t i = 0;
        for (; i + 2 <= len; i += 2) {
          const v4f a = low_high(load2(h + 2 * tap0[i]), load2(h + 2 * tap0[i + 1]));
          const v4f b = low_high(load2(h + 2 * tap1[i]), load2(h + 2 * tap1[i + 1]));
          const v4f r = {rest[i], rest[i], rest[i + 1], rest[i + 1]}, f = {frac[i], frac[i], frac[i + 1], frac[i + 1]};
          const v4f y = r * a + f * b;
          std::memcpy(wowed + 2 * i, &y, sizeof y);
        }
        if (i < len) store_low(wowed + 2 * i, rest[i] * load2(h + 2 * tap0[i]) + frac[i] * load2(h + 2 * tap1[i]));
        slide(hist2, hist2_base, len, 2);
        src = wowed;
      }
      for (std::size_t i = 0; i < len; ++i) io.store(s0 + i, load2(src + 2 * i));
      V m0 = zero, m1 = zero;
      std::size_t i = 0;
      for (; i + 4 <= len; i += 4) {
        v4f a, b;
        std::memcpy(&a, src + 2 * i, sizeof a);
        std::memcpy(&b, src + 2 * i + 4, sizeof b);
        m0 = vmax(m0, vabs(a));
        m1 = vmax(m1, vabs(b));
      }
      for (; i < len; ++i) m0 = vmax(m0, vabs(load2(src + 2 * i)));
      // Lanes 2 and 3 held frames too: fold them onto 0 and 1.
      const V m = vmax(m0, m1);
      peak = vmax(peak, __builtin_shufflevector(vmax(m, __builtin_shufflevector(m, m, 2, 3, 0, 1)), zero, 0, 1, 4, 5));
    };
    for (std::size_t j = 0; j < blocks + 3; ++j) {
      const std::size_t len = j < blocks ? std::min(kBlock, n - j * kBlock) : 0;
      for (std::size_t i = 0; i < kBlock; ++i)
        store_low(flat_in + 2 * i, i < len ? io.load(j * kBlock + i) - mean : zero);
      if (full)
        packed_pass<false>(ps, flat_in, g1, sat, g3, flat_out);
      else
        packed_pass<true>(ps, flat_in, g1, sat, g3, flat_out);
      if (j >= 1 && j - 1 < blocks) saturate(reinterpret_cast<V*>(sat), kBlock / 2);
      if (j >= 3 && j - 3 < blocks) finish_flat(j - 3);
    }
  } else {
    for (std::size_t j = 0; j < blocks + last; ++j) {
      const std::size_t ba = at(j, 0), bb = at(j, 1), bc = has_c ? at(j, rank_c) : blocks,
                        bd = shaper ? at(j, rank_d) : blocks, be = at(j, last);
      const std::size_t a_len = ba < blocks ? std::min(kBlock, n - ba * kBlock) : 0;
      if (ba < blocks)
        for (std::size_t i = 0; i < kBlock; ++i) in[i] = i < a_len ? io.load(ba * kBlock + i) - mean : zero;
      if (full && bd < blocks && ba < blocks) {
        full_pass(sec, state, follower, in, to_b, to_c, to_d, to_end);
      } else {
        // Last group first, so that each reads its slot before the group
        // ahead of it writes the next block's value there.
        for (std::size_t i = 0; i < kBlock; ++i) {
          if (bd < blocks) to_end[i] = follower.process(to_d[i]);
          if (bc < blocks) {
            V x = to_c[i];
            for (int k : {kPresence, kLowpass})
              if (sec[k].on) x = state[k].process(sec[k].q, x);
            c_out[i] = x;
          }
          if (bb < blocks) {
            V x = to_b[i];
            for (int k : {kHarshness, kShelf})
              if (sec[k].on) x = state[k].process(sec[k].q, x);
            b_out[i] = x;
          }
          if (ba < blocks) {
            V x = in[i];
            for (int k : {kHighpass, kMud})
              if (sec[k].on) x = state[k].process(sec[k].q, x);
            to_b[i] = x;
          }
        }
      }
      if (bb < blocks) saturate(b_out, kBlock);
      if (be < blocks) finish(be);
    }
  }

  // Output ceiling: scale each lane's peak to the ceiling, then a tanh knee
  // above 85 %. A silent lane (peak <= 1e-6) has nothing above the knee, and
  // multiplying by 1 changes no bit, so one pass serves every lane.
  const float c = db_to_amp20(clampf(p.clipper_threshold, -3.0f, -0.1f));
  V g = V{} + 1.0f;
  bool any = false;
  for (std::size_t l = 0; l < lanes<V>; ++l) {
    const float pk = lane(peak, l);
    if (!(pk > 0.000001f)) continue;
    any = true;
    if (pk > c) {
      if constexpr (std::is_same_v<V, float>)
        g = c / pk;
      else
        g[l] = c / pk;
    }
  }
  if (!any) return;
  const float knee = 0.85f * c;
  const float span = c - knee;
  const auto ceiling = [knee, span](auto x) {
    const auto a = vabs(x);
    const auto above = a > knee;
    if (!any_lane(above)) return x;
    const auto y = knee + span * detail::tanh_v((a - knee) / span);
    return select(above, select(x < 0.0f, -y, y), x);
  };
  std::size_t i = 0;
  if constexpr (std::is_same_v<Io, LaneIo<2>>) {
    // Plain stereo frames lie side by side: two at a time.
    if (io.ch == 2) {
      const v4f g2 = __builtin_shufflevector(g, g, 0, 1, 0, 1);
      for (; i + 2 <= n; i += 2) {
        v4f x;
        std::memcpy(&x, io.out + 2 * i, sizeof x);
        x = ceiling(x * g2);
        std::memcpy(io.out + 2 * i, &x, sizeof x);
      }
    }
  }
  for (; i < n; ++i) io.store(i, ceiling(io.reload(i) * g));
}

}  // namespace

std::vector<float> process_channel(std::span<const float> in, std::uint32_t sample_rate, const EnhancerParams& p) {
  std::vector<float> out(in.begin(), in.end());
  detail::process_in_place(out, sample_rate, 1, p);
  return out;
}

void mono_sub_filter(std::span<float> buf, std::uint16_t channels, std::uint32_t sample_rate, float cutoff_hz) {
  if (channels != 2 || buf.size() < 2) return;
  const float fs = static_cast<float>(sample_rate);
  const float nyq49 = 0.49f * fs;
  if (nyq49 < 10.0f) return;
  const Biquad proto = design_highpass(fs, clampf(cutoff_hz, 10.0f, nyq49), 1.4142f);
  Biquad s1 = proto, s2 = proto;
  for (std::size_t i = 0; i + 1 < buf.size(); i += 2) {
    const float l = buf[i], r = buf[i + 1];
    const float m = (l + r) * 0.5f;
    const float s = s2.process(s1.process((l - r) * 0.5f));
    buf[i] = m + s;
    buf[i + 1] = m - s;
  }
}

void detail::process_in_place(std::vector<float>& buf, std::uint32_t sample_rate, std::uint16_t channels,
                              const EnhancerParams& p) {
  if (buf.empty()) return;
  if (channels <= 1) {
    struct Io {
      float* buf;
      float load(std::size_t i) const { return buf[i]; }
      float reload(std::size_t i) const { return buf[i]; }
      void store(std::size_t i, float v) const { buf[i] = v; }
    };
    run_chain<float>(Io{buf.data()}, buf.size(), sample_rate, p);
    return;
  }
  const std::size_t ch = channels;
  const std::size_t frames = buf.size() / ch;
  buf.resize(frames * ch);  // a trailing partial frame is dropped
  // Channels in groups of up to four, gathered from and scattered to the
  // interleaved frames block by block (the group size is a constant, so each
  // gather is a couple of plain loads). A block is read whole before any of
  // it is written, and each group touches only its own channels, so the
  // chain can write over its input.
  for (std::size_t c0 = 0; c0 < ch; c0 += 4) {
    float* at = buf.data() + c0;
    switch (std::min<std::size_t>(4, ch - c0)) {
      case 1:
        run_chain<v4f>(LaneIo<1>{at, at, ch}, frames, sample_rate, p);
        break;
      case 2:
        run_chain<v4f>(LaneIo<2>{at, at, ch}, frames, sample_rate, p);
        break;
      case 3:
        run_chain<v4f>(LaneIo<3>{at, at, ch}, frames, sample_rate, p);
        break;
      default:
        run_chain<v4f>(LaneIo<4>{at, at, ch}, frames, sample_rate, p);
        break;
    }
  }
  if (ch == 2 && p.strict_mono_sub) mono_sub_filter(buf, channels, sample_rate, 120.0f);
}

std::vector<float> process_buffer(std::span<const float> in, std::uint32_t sample_rate, std::uint16_t channels,
                                  const EnhancerParams& p) {
  std::vector<float> out(in.begin(), in.end());
  detail::process_in_place(out, sample_rate, channels, p);
  return out;
}

}  // namespace sample_enhancer
