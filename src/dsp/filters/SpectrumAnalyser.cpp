/*
 * Turns blocks of live audio into spectra along two paths that share one FFT size, window and work
 * buffer. On the first, the feed methods push mono samples into queues, and a reader drains them
 * into a history of N samples, windows and transforms it, and folds the bins into mel bands. On
 * the second, blocks are written into a stereo ring, the measure, from which read_STFT transforms
 * a window into a frame. One lock guards both: readers wait for it, while block writers only try
 * it, so a busy lock costs a fed block but sets a measure block aside for later. prepare has to
 * run before feed or feedDifference, which mix through the scratch it sizes.
 */
#include "dsp/filters/SpectrumAnalyser.h"
#include "dsp/filters/AudioSpectrumMel.h"

#include <cmath>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace
{
// Keeps log10 finite for a silent band. Two silent bands both land on this floor, so their
// difference in getMelDiffSpec comes out as 0 dB.
constexpr float logFloor = 1.0e-10f; // log10 floor of a band: -10
} // namespace

//==============================================================================
void SpectrumAnalyser::FFT_DataPipe::drain(float* dst, int n)
{
    if (dst == nullptr || n <= 0)
        return;

    // A history of another length belongs to another FFT size. It restarts as zeros, so the first
    // windows after a change are part silence until n new samples have come in.
    if (history.size() != n)
    {
        history.clearQuick();
        history.insertMultiple(0, 0.0f, n);
        position = 0;
    }

    // The history is a ring: new samples overwrite the oldest ones from position on, and position
    // then moves to the oldest sample that is left.
    const int count = queue != nullptr ? queue->readToArray(&history, position) : 0;
    position = (position + count) % n;

    // Unrolls the ring so that dst runs from oldest to newest. With n = 8 and position = 3,
    // samples 3 to 7 are copied first and 0 to 2 after them.
    const float* h = history.getRawDataPointer();
    juce::FloatVectorOperations::copy(dst, h + position, n - position);
    if (position > 0)
        juce::FloatVectorOperations::copy(dst + (n - position), h, position);
}

//==============================================================================
SpectrumAnalyser::SpectrumAnalyser()
{
    setResolution(initialSize, true);
}

SpectrumAnalyser::~SpectrumAnalyser() = default;

// Copies the highest set bit of size - 1 into all lower bits, then adds one. 1000 gives 999, which
// fills up to 1023 and returns 1024; subtracting one first makes 1024 return itself and not 2048.
// The size must be at least 1, which setResolution checks.
int SpectrumAnalyser::nextPowerOfTwo(int size) noexcept
{
    auto v = (unsigned int) (size - 1);
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return (int) (v + 1);
}

// Returns true only when the transform was rebuilt. False means either a refused size or a size
// that rounds up to the current one, and in the second case the flag has still been stored.
bool SpectrumAnalyser::setResolution(int size, bool flag)
{
    if (size < 1 || size > maxSize)
    {
        jassertfalse; // no transform of that size
        return false;
    }

    const juce::ScopedLock sl(analyserLock);
    sizeFlag = flag;

    const int newSize = nextPowerOfTwo(size);
    if (newSize == fftSize.load(std::memory_order_relaxed))
        return false;

    applySize(newSize);
    return true;
}

// Converts a window length in time to samples, which setResolution rounds up: 20 ms at 48000 Hz is
// 960 samples, so the size becomes 1024.
bool SpectrumAnalyser::setResMs(float ms, bool flag, double sampleRate)
{
    const double samples = (double) ms / 1000.0 * sampleRate;
    // Checked while still a double, because converting a NaN or an out-of-range value to int is
    // undefined.
    if (!std::isfinite(samples) || samples < 1.0 || samples > (double) maxSize)
    {
        jassertfalse; // an analysis window of no length, or of an unusable one
        return false;
    }
    return setResolution((int) samples, flag);
}

// Called with the analyser lock held.
void SpectrumAnalyser::applySize(int newSize)
{
    // Stored before anything else, since rebuildWindow further down takes its length from getSize.
    fftSize.store(newSize, std::memory_order_relaxed);
    transform = std::make_unique<juce::dsp::FFT>(juce::roundToInt(std::log2((double) newSize)));
    const int half = newSize / 2;
    const int halfOrder = half >= 2 ? juce::roundToInt(std::log2((double) half)) : 0;
    // At most one of the two half-length transforms exists: ComplexFFT up to its largest order,
    // the JUCE one above that. Below size 4 there is neither, and calculateRealSpectrum falls back
    // to the full transform.
    halfFFT = half >= 2 && halfOrder <= ComplexFFT::maxOrder ? std::make_unique<ComplexFFT>(halfOrder) : nullptr;
    halfTransform = half >= 2 && halfFFT == nullptr ? std::make_unique<juce::dsp::FFT>(halfOrder) : nullptr;
    halfIn.assign((size_t) juce::jmax(0, half), {});
    halfOut.assign((size_t) juce::jmax(0, half), {});
    halfWork.assign(halfFFT != nullptr ? (size_t) half : 0, {});
    twiddles.resize((size_t) juce::jmax(0, half));
    for (int k = 0; k < half; ++k)
    {
        // Twiddle k is exp(-2 pi i k / N), worked out in double and rounded once. At N = 1024, k =
        // 256 is a quarter turn, about (0, -1).
        const double phase = -2.0 * juce::MathConstants<double>::pi * (double) k / (double) newSize;
        twiddles[(size_t) k] = {(float) std::cos(phase), (float) std::sin(phase)};
    }

    // JUCE's real-only transforms work in place and need room for N complex values, hence 2N
    // floats for N samples.
    work.clearQuick();
    work.insertMultiple(0, 0.0f, 2 * newSize);
    spectrum.clearQuick();
    spectrum.insertMultiple(0, {}, newSize);

    pipe1.queue->setTotalSize(2 * newSize);
    pipe2.queue->setTotalSize(2 * newSize);

    rebuildWindow();

    // Band values become N zeros; storage is only ever grown so a reader's pointer stays valid.
    growBandArray(bandValues, newSize);
    juce::FloatVectorOperations::clear(bandValues.getRawDataPointer(), bandValues.size());

    // Only a hop that is still zero gets the default of half a window, 512 at size 1024. A hop
    // already set keeps its length in samples when the size changes.
    if (hopSize == 0.0f)
        hopSize = (float) newSize / 2.0f;
}

// Ensures room for minSize values and never shrinks. Existing values are kept, so a reader that
// gets no fresh analysis still finds the former ones.
void SpectrumAnalyser::growBandArray(juce::Array<float>& values, int minSize)
{
    if (values.size() >= minSize)
        return;

    // The address of bandValues is handed to callers who read it after the lock is released, so
    // its storage must not be freed on growth. The old array moves whole into the retired list: a
    // pointer to it stays readable but gets no new values.
    if (&values == &bandValues && values.size() > 0)
    {
        auto retired = std::make_unique<juce::Array<float>>();
        retired->swapWith(values);
        values.insertMultiple(0, 0.0f, minSize);
        juce::FloatVectorOperations::copy(values.getRawDataPointer(), retired->getRawDataPointer(), retired->size());
        retiredBandValues.push_back(std::move(retired));
        return;
    }

    // Other arrays are used only under the lock, so they may move in memory when they grow.
    values.insertMultiple(values.size(), 0.0f, minSize - values.size());
}

// Takes the lock although applySize already holds it; JUCE's CriticalSection can be entered again
// by the same thread.
void SpectrumAnalyser::rebuildWindow()
{
    const juce::ScopedLock sl(analyserLock);
    const int n = getSize();
    window.resize(n);
    float* w = window.getRawDataPointer();
    // Kind 1 is a periodic Hann window: it divides by n, not n - 1, so n = 4 gives 0, 0.5, 1, 0.5.
    // Any other kind fills the window with ones, so multiplying by it changes nothing.
    for (int i = 0; i < n; ++i)
        w[i] = windowKind == 1 ? 0.5f * (1.0f - std::cos(juce::MathConstants<float>::twoPi * (float) i / (float) n)) : 1.0f;
}

// The fraction is the hop in window lengths: 0.25 at size 1024 gives 256 samples. The result is
// fixed at the size of this moment and does not follow a later change of resolution.
void SpectrumAnalyser::setOverlap(float fraction)
{
    hopSize = (float) getSize() * fraction;
}

void SpectrumAnalyser::setSpacing(float samples)
{
    hopSize = samples;
}

// Allocates the mixing scratch and the staging copy ahead of time, so that feeding and staging
// need no allocation. Each holds two blocks of the given size, and staged samples are discarded.
// No lock is taken, so it must not overlap with a block being fed or written.
void SpectrumAnalyser::prepare(int blockSize)
{
    const int samples = 2 * juce::jmax(1, blockSize);
    if (monoScratch.getNumChannels() != 2 || monoScratch.getNumSamples() != samples)
        monoScratch.setSize(2, samples);
    if (stagedBlock.getNumChannels() != 2 || stagedBlock.getNumSamples() != samples)
        stagedBlock.setSize(2, samples);
    stagedCount = 0;
}

//==============================================================================
void SpectrumAnalyser::mixToMono(const juce::AudioBuffer<float>& src, int startSample, int numSamples, float* dst) noexcept
{
    const float* left = src.getReadPointer(0, startSample);
    // Stereo is averaged, so 1.0 and 0.0 give 0.5, and equal channels keep their level. Channels
    // past the second are ignored; at least one must exist, which writeMono checks.
    if (src.getNumChannels() >= 2)
    {
        juce::FloatVectorOperations::add(dst, left, src.getReadPointer(1, startSample), numSamples);
        juce::FloatVectorOperations::multiply(dst, 0.5f, numSamples);
    }
    else
    {
        juce::FloatVectorOperations::copy(dst, left, numSamples);
    }
}

// Mixes the newest numToTake samples of the block through the mono scratch into the queue, in
// pieces of the scratch's length so that a block longer than prepared is still taken whole.
// Called with the analyser lock held.
bool SpectrumAnalyser::writeMono(const juce::AudioBuffer<float>& block, int numToTake, LockFreeQueue& queue) noexcept
{
    const int chunk = monoScratch.getNumSamples();
    // A scratch of length zero means prepare has not run. Apart from having nowhere to mix, the
    // loop below would never advance with a step of zero.
    if (block.getNumChannels() == 0 || chunk == 0 || numToTake <= 0)
        return false;

    float* mono = monoScratch.getWritePointer(0);
    // Starts at the oldest of the wanted samples and goes forward, so the queue gets them in time
    // order. Taking 1000 samples with a scratch of 512 writes pieces of 512 and 488.
    for (int start = block.getNumSamples() - numToTake; start < block.getNumSamples(); start += chunk)
    {
        const int n = juce::jmin(chunk, block.getNumSamples() - start);
        mixToMono(block, start, n, mono);
        queue.writeTo(mono, n);
    }
    return true;
}

// Never waits: if a reader or a resize holds the lock, the block is dropped and false is returned.
// True means only that the lock was obtained, even if the block had no channels.
bool SpectrumAnalyser::feed(const juce::AudioBuffer<float>& block)
{
    const juce::ScopedTryLock stl(analyserLock);
    if (!stl.isLocked())
        return false;

    const int n = block.getNumSamples();
    const int size = getSize();
    // Queues at most the newest N - 1 samples: at size 1024 a block of 2048 gives its last 1023.
    writeMono(block, n < size ? n : size - 1, *pipe1.queue);
    return true;
}

// The dry signal goes to pipe 2 and the processed one to pipe 1, the order getMelDiffSpec
// subtracts them in. Both are written under one lock, so a reader never finds a block in one pipe
// and not yet in the other.
bool SpectrumAnalyser::feedDifference(const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& processed)
{
    const juce::ScopedTryLock stl(analyserLock);
    if (!stl.isLocked())
        return false;

    // A pipe holds at most 2N - 1 samples; older ones could only be dropped.
    const int capacity = pipe2.queue->getTotalSize() - 1;
    writeMono(dry, juce::jmin(dry.getNumSamples(), capacity), *pipe2.queue);
    writeMono(processed, juce::jmin(processed.getNumSamples(), capacity), *pipe1.queue);
    return true;
}

// Takes samples that are already mixed, so it bypasses the mono scratch and does not depend on
// prepare.
bool SpectrumAnalyser::feedMono(const float* mono, int n)
{
    const juce::ScopedTryLock stl(analyserLock);
    if (!stl.isLocked())
        return false;

    // As feed: the newest N - 1 samples at most (the queue keeps the newest of what it is given).
    const int size = getSize();
    const int take = n < size ? n : size - 1;
    if (take > 0)
        pipe1.queue->writeTo(mono + (n - take), take);
    return true;
}

// The mono form of feedDifference. Both pointers are advanced by the same amount, which keeps the
// dry and processed samples aligned when only the newest part fits.
bool SpectrumAnalyser::feedDifferenceMono(const float* dryMono, const float* processedMono, int n)
{
    const juce::ScopedTryLock stl(analyserLock);
    if (!stl.isLocked())
        return false;

    const int take = juce::jmin(n, pipe2.queue->getTotalSize() - 1);
    if (take > 0)
    {
        pipe2.queue->writeTo(dryMono + (n - take), take);
        pipe1.queue->writeTo(processedMono + (n - take), take);
    }
    return true;
}

// Writes the mono mix to dst and reports whether all of it is finite. A stereo pair whose sum
// overflows counts as not finite, as the mix itself is tested. Without channels dst is left
// untouched and the result is true.
bool SpectrumAnalyser::monoMix(const juce::AudioBuffer<float>& block, float* dst) noexcept
{
    const int n = block.getNumSamples();
    if (block.getNumChannels() == 0)
        return true;

    // x - x is +0 for a finite x and NaN otherwise: the bits of it, or-ed over the mix, stay clear
    // only while every value is finite. (An or, not a sum, keeps the loop off the adder's latency.)
    const float* left = block.getReadPointer(0);
    const float* right = block.getNumChannels() >= 2 ? block.getReadPointer(1) : nullptr;
    int i = 0;
    bool finite = true;
#if defined(__SSE2__) || defined(_M_X64)
    __m128 probes = _mm_setzero_ps();
    const __m128 half = _mm_set1_ps(0.5f);
    if (right != nullptr)
    {
        // The same operations as mixToMono's add and multiply, in one pass.
        for (; i + 4 <= n; i += 4)
        {
            const __m128 m = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(left + i), _mm_loadu_ps(right + i)), half);
            _mm_storeu_ps(dst + i, m);
            probes = _mm_or_ps(probes, _mm_sub_ps(m, m));
        }
    }
    else
    {
        for (; i + 4 <= n; i += 4)
        {
            const __m128 m = _mm_loadu_ps(left + i);
            _mm_storeu_ps(dst + i, m);
            probes = _mm_or_ps(probes, _mm_sub_ps(m, m));
        }
    }
    // True only when all 16 bytes of the collected probes are zero, that is, when none of the four
    // lanes ever met a NaN or an infinity.
    finite = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(probes), _mm_setzero_si128())) == 0xffff;
#endif
    // Handles the last zero to three samples after the vector loop, or the whole block where SSE2
    // is not available.
    for (; i < n; ++i)
    {
        dst[i] = right != nullptr ? (left[i] + right[i]) * 0.5f : left[i];
        finite = finite && dst[i] - dst[i] == 0.0f;
    }
    return finite;
}

int SpectrumAnalyser::getNumReadyInQueue()
{
    const juce::ScopedLock sl(analyserLock);
    return pipe1.queue != nullptr ? pipe1.queue->getNumReady() : 0;
}

//==============================================================================
void SpectrumAnalyser::ensureReaderScratch()
{
    // Only ever grows, so going back to a smaller FFT size does not allocate again.
    const int n = getSize();
    if (readerScratch.getNumChannels() < 2 || readerScratch.getNumSamples() < n)
        readerScratch.setSize(2, n);
}

// Empties one pipe into its history and takes it through window, transform and mel fold. The
// caller must hold the lock, have called ensureReaderScratch, and have given dst room for numBands
// values. The shared spectrum is overwritten, so two pipes have to be analysed one after the
// other.
void SpectrumAnalyser::analysePipe(FFT_DataPipe& pipe, juce::Array<float>& dst, int numBands, bool logScale, float sampleRate)
{
    const int n = getSize();
    float* scratch = readerScratch.getWritePointer(0);
    pipe.drain(scratch, n);
    calculateRealSpectrum(scratch);
    buildMelSpec(spectrum, dst.getRawDataPointer(), numBands, sampleRate, 0.0f, 0.0f, nullptr, logScale);
}

float* SpectrumAnalyser::getMelSpectrum(int numBands, bool logScale, float sampleRate)
{
    const juce::ScopedLock sl(analyserLock);
    ensureReaderScratch();
    growBandArray(bandValues, numBands);

    // Analyses only once more than an eighth of a window is waiting, at size 1024 at least 129
    // samples. Otherwise the samples stay queued and the values already in the array are returned
    // again.
    if (numBands > 0 && pipe1.queue->getNumReady() > getSize() / 8)
        analysePipe(pipe1, bandValues, numBands, logScale, sampleRate);

    // The same array serves getMelDiffSpec and getCurrentFFT, so the next call to any of the three
    // overwrites what this pointer shows.
    return bandValues.getRawDataPointer();
}

float* SpectrumAnalyser::getMelDiffSpec(int numBands, float sampleRate)
{
    const juce::ScopedLock sl(analyserLock);
    ensureReaderScratch();
    growBandArray(bandValues, numBands);
    growBandArray(firstPipeBandValues, numBands);

    if (numBands <= 0)
        return bandValues.getRawDataPointer();

    // The two pipes are tested separately. With too little new audio, the processed bands keep
    // their last values. The dry bands cannot, because bandValues holds the previous difference by
    // then, so they are set to zero.
    const int threshold = getSize() / 8;
    if (pipe1.queue->getNumReady() > threshold)
        analysePipe(pipe1, firstPipeBandValues, numBands, true, sampleRate);

    if (pipe2.queue->getNumReady() > threshold)
        analysePipe(pipe2, bandValues, numBands, true, sampleRate);
    else
        juce::FloatVectorOperations::clear(bandValues.getRawDataPointer(), numBands);

    float* diff = bandValues.getRawDataPointer();
    const float* processedBands = firstPipeBandValues.getRawDataPointer();
    // The bands are log10 of magnitudes, so 20 times their difference is in dB. A processed band
    // at -2 against a dry one at -1 gives -20 dB.
    for (int i = 0; i < numBands; ++i)
        diff[i] = 20.0f * (processedBands[i] - diff[i]);

    return diff;
}

namespace
{
// |x| by the square root of the squares (the library's hypot guards against overflow at several
// times the cost); only where the squares overflow is the careful one used.
inline float magnitudeOf(std::complex<float> x) noexcept
{
    // A component of 1e20 squares to 1e40, beyond the range of a float, and takes the slower path,
    // which still returns the right magnitude.
    const float squares = x.real() * x.real() + x.imag() * x.imag();
    return std::isfinite(squares) ? std::sqrt(squares) : std::abs(x);
}
} // namespace

float* SpectrumAnalyser::getCurrentFFT()
{
    const juce::ScopedLock sl(analyserLock);
    ensureReaderScratch();

    float* scratch = readerScratch.getWritePointer(0);
    // Has no minimum of new samples, unlike the mel readers: it drains whatever is queued, and the
    // next getMelSpectrum has to wait for its own share again.
    pipe1.drain(scratch, getSize());
    calculateFFT(scratch, spectrum, true);

    float* bins = bandValues.getRawDataPointer();
    const int numBins = spectrum.size();
    // bandValues may be longer than the spectrum after a larger size or band count was in use, so
    // the rest is zeroed to leave no old values behind.
    for (int i = 0; i < bandValues.size(); ++i)
        bins[i] = i < numBins ? magnitudeOf(spectrum.getReference(i)) : 0.0f;

    return bins;
}

//==============================================================================
void SpectrumAnalyser::calculateRealSpectrum(const float* src)
{
    const int n = getSize(), half = n / 2;
    // Without a half-length transform, or with tables that do not match the current size, the full
    // transform gives the spectrum instead.
    if ((halfFFT == nullptr && halfTransform == nullptr) || (int) halfIn.size() != half || (int) twiddles.size() != half || window.size() != n)
    {
        calculateFFT(src, spectrum, true);
        return;
    }
    const float* w = window.getRawDataPointer();
    // Packs N real samples into N/2 complex ones, even samples as real parts and odd ones as
    // imaginary parts, so a transform of half the length does the work. The window is applied on
    // the way, which leaves src unchanged.
    for (int k = 0; k < half; ++k)
        halfIn[(size_t) k] = {src[2 * k] * w[2 * k], src[2 * k + 1] * w[2 * k + 1]};
    if (halfFFT != nullptr)
        halfFFT->perform(halfIn.data(), halfOut.data(), halfWork.data());
    else
        halfTransform->perform(halfIn.data(), halfOut.data(), false);

    if (spectrum.size() != n)
        spectrum.resize(n);
    auto* out = spectrum.getRawDataPointer();
    // X[k] = E[k] + W^k O[k], E = (Z[k] + conj Z[M - k]) / 2, O = (Z[k] - conj Z[M - k]) / 2i.
    // (Products written out: the library's complex product checks for infinities at every call.)
    // Z is periodic in M: bins 0 and M take Z[0] for both Z[k] and Z[M - k], and bin M the twiddle
    // -1; the bins between run over plain pointers, without an index wrap or a division per bin.
    const auto split = [](std::complex<float> zk, std::complex<float> zm, std::complex<float> t) noexcept
    {
        const float er = 0.5f * (zk.real() + zm.real()), ei = 0.5f * (zk.imag() - zm.imag());
        // (zk - conj zm) / 2i
        const float dr = zk.real() - zm.real(), di = zk.imag() + zm.imag();
        const float orr = 0.5f * di, oi = -0.5f * dr;
        return std::complex<float>(er + t.real() * orr - t.imag() * oi, ei + t.real() * oi + t.imag() * orr);
    };
    const std::complex<float>* z = halfOut.data();
    const std::complex<float>* tw = twiddles.data();
    // Bin 0 is the sum and bin N/2 the difference of the even and odd sample totals. If Z[0] is 3
    // + 1i, they become 4 and 2, both real.
    out[0] = split(z[0], z[0], tw[0]);
    for (int k = 1; k < half; ++k)
        out[k] = split(z[k], z[half - k], tw[k]);
    out[half] = split(z[0], z[0], std::complex<float>(-1.0f, 0.0f));
    // A real signal has a conjugate-symmetric spectrum, so the upper half is mirrored and not
    // computed: at N = 8, bin 5 is the conjugate of bin 3.
    for (int k = half + 1; k < n; ++k)
        out[k] = std::conj(out[n - k]);
}

// Needs N readable samples at src and leaves dst as it was when there is no source or transform.
// It takes no lock, yet uses the shared work buffer, so the caller has to keep other users out.
void SpectrumAnalyser::calculateFFT(const float* src, juce::Array<std::complex<float>>& dst, bool useWindow)
{
    const int n = getSize();
    if (src == nullptr || transform == nullptr)
        return;

    if (work.size() != 2 * n)
    {
        work.clearQuick();
        work.insertMultiple(0, 0.0f, 2 * n);
    }

    float* w = work.getRawDataPointer();
    juce::FloatVectorOperations::copy(w, src, n);
    if (useWindow && window.size() == n)
        juce::FloatVectorOperations::multiply(w, window.getRawDataPointer(), n);

    // Asks for bins 0 to N/2 only, which is enough for the mel fold, as that reads bins below N/2.
    transform->performRealOnlyForwardTransform(w, true);

    // The destination takes N complex values; one of another length is resized first rather
    // than written past its end.
    if (dst.size() != n)
        dst.resize(n);
    std::memcpy(dst.getRawDataPointer(), w, sizeof(float) * 2 * (size_t) n);
}

// Writes N samples to dst. The window is not divided out, so the inverse of a windowed spectrum is
// the windowed signal.
void SpectrumAnalyser::inverseFFT(float* dst, juce::Array<std::complex<float>>& spectrumIn)
{
    const int n = getSize();
    if (dst == nullptr || transform == nullptr)
        return;

    if (work.size() != 2 * n)
    {
        work.clearQuick();
        work.insertMultiple(0, 0.0f, 2 * n);
    }

    // A spectrum shorter than N counts as zero above its end; values past N are not used.
    float* w = work.getRawDataPointer();
    const int numValues = juce::jmin(n, spectrumIn.size());
    std::memcpy(w, spectrumIn.getRawDataPointer(), sizeof(float) * 2 * (size_t) numValues);
    juce::FloatVectorOperations::clear(w + 2 * numValues, 2 * (n - numValues));

    transform->performRealOnlyInverseTransform(w);
    juce::FloatVectorOperations::copy(dst, w, n);
}

namespace
{
// The triangle of bins each band weighs, for one band count, rate and spectrum length: the same
// weights the fold would compute bin by bin, worked out once (the band edges need a mel
// conversion each) and kept per thread while the three stay the same.
struct MelTable
{
    struct Band
    {
        // Set when no whole bin number lies between the band's edges, and buildMelSpec then
        // repeats the band before. This differs from a count of zero, where bins lie in range but
        // none has a weight, and the band sums to zero.
        bool empty;
        size_t start, count;
    };
    int numBands = 0, numValues = 0;
    float sampleRate = 0.0f;
    std::vector<Band> bands;
    std::vector<int> bins;
    std::vector<float> weights;

    void build(int newBands, int newValues, float newRate)
    {
        numBands = newBands;
        numValues = newValues;
        sampleRate = newRate;
        bands.clear();
        bins.clear();
        weights.clear();
        const float nyquist = sampleRate / 2.0f;
        const int half = numValues / 2;
        // Bins per hertz: 1024 values at 48000 Hz give 512 / 24000, so 1000 Hz falls at bin 21.33.
        const float perHz = (float) half / nyquist;
        const auto freqAt = [newBands](int i)
        { return AudioSpectrumMel.convertFrom0to1((float) i / (float) newBands); };
        for (int i = 0; i < numBands; ++i)
        {
            const float c = freqAt(i);
            float lo, hi;
            // Each band reaches from the centre of the band before to that of the band after. The
            // first and last lack a neighbour on one side and mirror the other edge: a centre of
            // 100 with an upper edge of 160 gets a lower edge of 40.
            if (i == 0)
            {
                hi = freqAt(i + 1);
                lo = 2.0f * c - hi;
            }
            else
            {
                lo = freqAt(i - 1);
                hi = i == numBands - 1 ? 2.0f * c - lo : freqAt(i + 1);
            }

            // Rounds inward to keep only bins inside the edges. Edges at bins 5.2 and 5.9 give
            // first 6 and last 5, so the band is empty.
            const int firstBin = (int) std::ceil(lo * perHz);
            const int lastBin = (int) std::floor(hi * perHz);
            Band band{lastBin < firstBin, bins.size(), 0};
            // The mirrored lower edge can be negative and the upper one can pass the top of the
            // spectrum, so the bins are held within 0 and half - 1.
            if (!band.empty)
                for (int j = juce::jmax(0, firstBin); j <= lastBin && j < half; ++j)
                {
                    const float fj = (float) j / (float) half * nyquist;
                    float weight = 0.0f;
                    // The weight rises from 0 at the lower edge to 1 at the centre and falls to 0
                    // at the upper edge. With 100, 200 and 400 Hz, bins at 150 and 300 Hz both
                    // weigh 0.5. The width checks avoid a division by zero.
                    if (fj <= c)
                    {
                        if (c - lo > 0.0f)
                            weight = 1.0f - (c - fj) / (c - lo);
                    }
                    else if (hi - c > 0.0f)
                    {
                        weight = 1.0f - (fj - c) / (hi - c);
                    }
                    if (weight <= 0.0f)
                        continue;
                    bins.push_back(j);
                    weights.push_back(weight);
                }
            band.count = bins.size() - band.start;
            bands.push_back(band);
        }
    }
};
} // namespace

void SpectrumAnalyser::buildMelSpec(const juce::Array<std::complex<float>>& spectrumIn, float* dst, int numBands, float sampleRate, float, float, juce::Array<float>* phases, bool logScale)
{
    // Written as a negated comparison so that a NaN rate is refused too. A rate of zero would
    // otherwise divide by zero in the table.
    if (dst == nullptr || numBands <= 0 || !(sampleRate > 0.0f))
        return;

    if (phases != nullptr && phases->size() < numBands)
        phases->resize(numBands);

    const int numValues = spectrumIn.size();
    // Shared by all analysers that run on the same thread. Using different band counts, rates or
    // sizes in turn rebuilds the table, with its mel conversions, at each change.
    thread_local MelTable table;
    if (table.numBands != numBands || table.numValues != numValues || table.sampleRate != sampleRate)
        table.build(numBands, numValues, sampleRate);

    const auto* values = spectrumIn.begin();
    for (int i = 0; i < numBands; ++i)
    {
        const auto& band = table.bands[(size_t) i];
        // At low frequencies bands can be narrower than a bin. Repeating the band before avoids a
        // gap; its value is already in the requested scale, so it is copied as it stands.
        if (band.empty)
        {
            dst[i] = i > 0 ? dst[i - 1] : 0.0f;
            continue;
        }

        float sum = 0.0f;
        std::complex<float> weighted{};
        for (size_t k = band.start; k < band.start + band.count; ++k)
        {
            const int j = table.bins[k];
            const float weight = table.weights[k];
            const std::complex<float> x = j < numValues ? values[j] : std::complex<float>{};
            sum += weight * magnitudeOf(x);
            if (phases != nullptr)
                weighted += weight * x;
        }

        // A NaN in the input would spread to the bands it touches. As zero it becomes the floor of
        // -10 in log scale.
        if (std::isnan(sum))
            sum = 0.0f;

        // Log scale is log10 of the weighted magnitude sum, not dB: a sum of 0.01 gives -2. The
        // sum is not divided by the total weight, so a band that covers more bins reads higher.
        dst[i] = logScale ? std::log10(juce::jmax(sum, logFloor)) : sum;
        // The phase is that of the weighted complex sum, so the strongest bins decide it.
        if (phases != nullptr)
            phases->set(i, std::atan2(weighted.imag(), weighted.real()));
    }
}

//==============================================================================
void SpectrumAnalyser::prepareMeasure(double sampleRate)
{
    // The measure has room for two seconds, 96000 samples at 48000 Hz. Later requests can use less
    // of it but not more.
    const int samples = juce::jmax(1, (int) (2.0 * sampleRate));
    const juce::ScopedLock sl(analyserLock);
    if (measureBuffer.getNumChannels() != 2 || measureCapacity != samples)
    {
        measureBuffer.setSize(2, samples);
        measureCapacity = samples;
        allocateSilentMeasure(samples);
    }
    measureBuffer.clear();
    writtenFrom = writtenCount = 0;
    stagedCount = 0;
    // The buffer has just been cleared, so a reset still waiting has nothing left to do and is
    // withdrawn.
    measureResetPending.store(false, std::memory_order_release);
    measureLength.store(samples, std::memory_order_release);
    measureGeneration.fetch_add(1, std::memory_order_acq_rel);
    measureWritePosition.store(0, std::memory_order_release);
}

void SpectrumAnalyser::allocateSilentMeasure(int samples)
{
    silence.assign((size_t) samples, 0.0f);
    // Both channels point at the same zeros and nothing is copied, so silentMeasure is for reading
    // only. It has to be set again after each assign, which may move the storage.
    float* channels[2] = {silence.data(), silence.data()};
    silentMeasure.setDataToReferTo(channels, 2, samples);
}

// Records the written part of the ring as a single run, so that a reset can clear just that.
// Repeating a block at the same start leaves the run as it is, and anything that does not fit one
// run counts as the whole ring, which clears too much but never too little.
void SpectrumAnalyser::markWritten(int from, int count, int length) noexcept
{
    if (length <= 0 || count <= 0)
        return;
    if (writtenCount <= 0)
    {
        writtenFrom = from;
        writtenCount = count;
    }
    else if (from == (writtenFrom + writtenCount) % length)
        writtenCount += count; // the usual case: the next block where the last one ended
    else if (from != writtenFrom || count > writtenCount)
        writtenCount = length; // a jump: clear it all next time
    writtenCount = juce::jmin(writtenCount, length);
}

void SpectrumAnalyser::serveMeasureReset()
{
    // The exchange takes the request exactly once, so a reset asked for after this point stays
    // pending for the next block.
    if (!measureResetPending.exchange(false, std::memory_order_acq_rel))
        return;

    const int length = measureLength.load(std::memory_order_relaxed);
    // A stopped host keeps sending blocks at one place, so usually only that block is cleared,
    // not the whole measure, however often the reset is asked for.
    if (writtenCount >= length || writtenCount < 0 || length <= 0)
        measureBuffer.clear();
    else if (writtenCount > 0)
    {
        // A run that passes the end of the ring is cleared in two parts: with length 100, start 90
        // and count 20, these are 90 to 99 and 0 to 9.
        const int first = juce::jmin(writtenCount, length - writtenFrom);
        for (int ch = 0; ch < measureBuffer.getNumChannels(); ++ch)
        {
            measureBuffer.clear(ch, writtenFrom, first);
            if (writtenCount > first)
                measureBuffer.clear(ch, 0, writtenCount - first);
        }
    }
    writtenFrom = writtenCount = 0;
    measureGeneration.fetch_add(1, std::memory_order_acq_rel);
    measureWritePosition.store(0, std::memory_order_release);
}

int SpectrumAnalyser::sizeMeasureFor(int requestedLength)
{
    // Served before the length can change, because the written run is recorded in terms of the old
    // length.
    serveMeasureReset();
    if (requestedLength <= 0)
        return 0;

    // Only an analyser that was never prepared allocates here, once; from then on the buffer
    // keeps its allocation and only the live length changes.
    if (measureCapacity == 0)
    {
        measureBuffer.setSize(2, requestedLength);
        measureBuffer.clear();
        allocateSilentMeasure(requestedLength);
        measureCapacity = requestedLength;
    }

    // A request beyond the allocation is cut to it: 120000 with a capacity of 96000 gives 96000.
    // The caller must wrap by the returned length, not by the one it asked for.
    const int length = juce::jmin(requestedLength, measureCapacity);
    if (length != measureLength.load(std::memory_order_relaxed))
    {
        // Samples written at the old length may lie anywhere: the next reset clears it all.
        if (writtenCount > 0)
            writtenCount = measureCapacity;
        measureGeneration.fetch_add(1, std::memory_order_acq_rel);
        measureLength.store(length, std::memory_order_release);
        measureWritePosition.store(0, std::memory_order_release);
    }
    return length;
}

void SpectrumAnalyser::CopyToCircularBuffer(juce::AudioBuffer<float>& dest, int writePos, const juce::AudioBuffer<float>& src, float startGain, float endGain)
{
    CopyToCircularBuffer(dest, dest.getNumSamples(), writePos, src, startGain, endGain);
}

void SpectrumAnalyser::CopyToCircularBuffer(juce::AudioBuffer<float>& dest, int length, int writePos, const juce::AudioBuffer<float>& src, float startGain, float endGain)
{
    length = juce::jmin(length, dest.getNumSamples());
    const int n = src.getNumSamples();
    const int numChannels = juce::jmin(dest.getNumChannels(), src.getNumChannels());
    if (length <= 0 || n <= 0 || numChannels <= 0)
        return;

    // The remainder of a negative number is negative in C++, so the length is added and the
    // remainder taken again: -5 with length 100 becomes 95.
    writePos = ((writePos % length) + length) % length;
    const float gainStep = (endGain - startGain) / (float) n;

    // Pieces up to dest's end; a source longer than dest wraps more than once and its newest
    // samples win, as they would in a ring.
    for (int done = 0; done < n;)
    {
        const int piece = juce::jmin(n - done, length - writePos);
        // Each piece takes its gains from its place in the whole source, so the ramp runs on
        // across the wrap. From 0 to 1 over 100 samples with a wrap after 25, the pieces ramp 0 to
        // 0.25 and 0.25 to 1.
        const float g0 = startGain + gainStep * (float) done;
        const float g1 = startGain + gainStep * (float) (done + piece);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            dest.copyFromWithRamp(ch, writePos, src.getReadPointer(ch, done), piece, g0, g1);
        }
        done += piece;
        writePos = (writePos + piece) % length;
    }
}

namespace
{
int wrapPosition(juce::int64 position, int length) noexcept
{
    // Host positions can be negative, before the start of the timeline, and far beyond an int, so
    // the wrap is done in 64 bits: -1 with length 96000 becomes 95999.
    return (int) (((position % length) + length) % length);
}
} // namespace

void SpectrumAnalyser::writeMeasure(const juce::AudioBuffer<float>& block, juce::int64 hostPositionSamples, int requestedLength)
{
    writeMeasureBlock(block, requestedLength, true, hostPositionSamples);
}

// Continues where the last block ended, without regard to the host's timeline.
void SpectrumAnalyser::writeToSTFTBuffer(const juce::AudioBuffer<float>& block, int requestedLength)
{
    writeMeasureBlock(block, requestedLength, false, 0);
}

void SpectrumAnalyser::writeMeasureBlock(const juce::AudioBuffer<float>& block, int requestedLength, bool atHostPosition, juce::int64 hostPositionSamples)
{
    // A reader in a window holds the lock for a whole transform: the block waits aside instead.
    const juce::ScopedTryLock stl(analyserLock);
    if (!stl.isLocked())
    {
        stageMeasureBlock(block, requestedLength, atHostPosition, hostPositionSamples);
        return;
    }

    // Samples staged before a reset was asked for belong to the measure being discarded; those
    // staged after it belong to the new one and are kept. This has to come before sizeMeasureFor,
    // which serves the reset and clears the flag tested here.
    if (stagedCount > 0 && !stagedAfterReset && isMeasureResetPending())
        stagedCount = 0;
    const int length = sizeMeasureFor(requestedLength);
    if (stagedCount > 0)
    {
        // Staged positions were wrapped by the length of that time. Under another length they
        // would land in the wrong place, so the samples are dropped.
        if (length == stagedLength)
        {
            float* channels[2] = {stagedBlock.getWritePointer(0), stagedBlock.getWritePointer(1)};
            // Refers to the staging copy (the channel pointers live inside the buffer object).
            const juce::AudioBuffer<float> staged(channels, stagedChannels, stagedCount);
            placeInMeasure(staged, stagedFrom, length);
        }
        stagedCount = 0;
    }
    if (length <= 0)
        return;

    // Read after the staged samples are placed, so a block without a host position follows
    // directly behind them.
    const int position = atHostPosition ? wrapPosition(hostPositionSamples, length) : measureWritePosition.load(std::memory_order_relaxed) % length;
    placeInMeasure(block, position, length);
}

void SpectrumAnalyser::placeInMeasure(const juce::AudioBuffer<float>& block, int position, int length) noexcept
{
    CopyToCircularBuffer(measureBuffer, length, position, block, 1.0f, 1.0f);
    markWritten(position, block.getNumSamples(), length);
    // Moved only after the samples are in place, with release order, so a reader that sees the new
    // position can rely on the samples before it. A block of 512 at 95990 in a ring of 96000
    // leaves it at 502.
    measureWritePosition.store((int) ((position + (juce::int64) block.getNumSamples()) % length), std::memory_order_release);
}

// Runs without the lock, so it leaves the measure alone and only fills the copy that prepare
// allocated. The copy holds one unbroken run of samples, which the next writeMeasureBlock to get
// the lock puts in place.
void SpectrumAnalyser::stageMeasureBlock(const juce::AudioBuffer<float>& block, int requestedLength, bool atHostPosition, juce::int64 hostPositionSamples) noexcept
{
    const int capacity = stagedBlock.getNumSamples();
    const int length = measureLength.load(std::memory_order_relaxed);
    const int numSamples = block.getNumSamples();
    const int numChannels = juce::jmin(2, block.getNumChannels());
    // A new length would have to be set under the lock. Positions cannot be worked out for it
    // here, so this block and all staged samples are given up.
    if (capacity == 0 || length <= 0 || numChannels == 0 || requestedLength <= 0 || juce::jmin(requestedLength, measureCapacity) != length)
    {
        stagedCount = 0;
        return;
    }
    if (numSamples <= 0)
        return;

    const bool resetPending = isMeasureResetPending();
    int position;
    if (atHostPosition)
        position = wrapPosition(hostPositionSamples, length);
    else if (stagedCount > 0)
        position = (stagedFrom + stagedCount) % length;
    else
        position = resetPending ? 0 : measureWritePosition.load(std::memory_order_relaxed) % length;

    // Of a block longer than the copy, its newest samples.
    const int take = juce::jmin(numSamples, capacity);
    const int skip = numSamples - take;
    // The position moves on by the samples left out: a block of 1500 with room for 1024 skips 476
    // and starts 476 later, so the kept samples stay in their right place.
    position = wrapPosition((juce::int64) position + skip, length);

    // The block is appended only if it starts exactly where the staged run ends, has the same
    // layout and fits whole. Otherwise it starts a new run.
    const bool continues = stagedCount > 0 && stagedLength == length && stagedChannels == numChannels && position == (stagedFrom + stagedCount) % length && stagedCount + take <= capacity;
    if (!continues)
    {
        // Older staged samples that do not fit are dropped: the measure keeps what it had there.
        stagedCount = 0;
        stagedFrom = position;
        stagedLength = length;
        stagedChannels = numChannels;
        stagedAfterReset = resetPending;
    }
    for (int ch = 0; ch < numChannels; ++ch)
        stagedBlock.copyFrom(ch, stagedCount, block, ch, skip, take);
    stagedCount += take;
}

// Tells, without the lock, whether the write position lies outside the window, so that the window
// does not mix new and old samples. With length 100, a window of 20 from 90 covers 90 to 99 and 0
// to 9 and needs a position from 10 to 89; one from 10 needs a position below 10 or from 30 on.
bool SpectrumAnalyser::is_STFT_available(int start, int count) const noexcept
{
    const int length = getMeasureLength();
    const int end = start + count;
    const int p = getMeasureWritePosition();
    if (end > length)
        return length > 0 && p < start && end % length <= p;
    return p < start || p >= end;
}

bool SpectrumAnalyser::read_STFT(int start, int count, FFT_Frame* frame)
{
    if (frame == nullptr)
        return false;

    const juce::ScopedLock sl(analyserLock);
    const int n = getSize();
    const auto generation = getMeasureGeneration();
    const int length = getMeasureLength();
    // Only a window of exactly the FFT size can be transformed. After this check the frame is
    // written to, so a later false can leave its start and length changed.
    if (count != n || n <= 0 || length <= 0 || measureBuffer.getNumChannels() < 2)
        return false;

    // The place is kept as a fraction of the measure: a start of 24000 in 96000 is 0.25.
    frame->measureStart = (float) start / (float) length;
    frame->measureLength = (float) count / (float) length;

    if (work.size() != 2 * n)
        work.resize(2 * n);
    float* w = work.getRawDataPointer();
    // A reset the writer has not served yet reads as the empty measure it will be.
    if (isMeasureResetPending())
        juce::FloatVectorOperations::clear(w, count);
    else
    {
        const float* left = measureBuffer.getReadPointer(0);
        const float* right = measureBuffer.getReadPointer(1);
        const int first = ((start % length) + length) % length;
        for (int i = 0; i < count; ++i)
        {
            const int index = (first + i) % length;
            w[i] = 0.5f * right[index] + 0.5f * left[index];
        }
    }
    // The transform buffer is twice the window, and its upper half may still hold an earlier
    // result, which would be copied into the frame's time data below.
    juce::FloatVectorOperations::clear(w + count, count);

    // A change of the measure's length meanwhile means the samples belong to another layout.
    if (getMeasureLength() != length || getMeasureGeneration() != generation)
        return false;

    frame->fresh = false;
    if (frame->getNumBins() != count)
        frame->set_FFT_Res(count, FFT_Frame::numMelBands);
    frame->timeData.resize(2 * count);
    // The frame gets the samples without the window; calculateFrameSpectrum applies it to its own
    // copy, so the time data can be transformed again without being windowed twice.
    std::copy(w, w + 2 * count, frame->timeData.begin());
    calculateFrameSpectrum(frame);
    return true;
}

void SpectrumAnalyser::calculateFrameSpectrum(FFT_Frame* frame)
{
    const juce::ScopedLock sl(analyserLock);
    const int n = getSize();
    if (frame == nullptr || transform == nullptr || n <= 0)
        return;

    if (work.size() != 2 * n)
        work.resize(2 * n);
    float* w = work.getRawDataPointer();
    // Time data shorter than the window is filled up with zeros, and of longer data only the first
    // N samples are used.
    const int available = juce::jmin(n, frame->timeData.size());
    std::copy(frame->timeData.begin(), frame->timeData.begin() + available, w);
    juce::FloatVectorOperations::clear(w + available, 2 * n - available);
    if (windowKind != 0 && window.size() == n)
        juce::FloatVectorOperations::multiply(w, window.getRawDataPointer(), n);
    // Passing false asks for the negative frequencies as well, so all N bins handed to the frame
    // are filled.
    transform->performRealOnlyForwardTransform(w, false);

    spectrum.resize(n);
    std::memcpy(spectrum.getRawDataPointer(), w, sizeof(float) * 2 * (size_t) n);
    frame->setSpectrum(spectrum);
}
