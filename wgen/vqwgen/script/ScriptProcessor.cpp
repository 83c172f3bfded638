/*
 * Compiles waveform script text into sequence descriptions and turns each description into the
 * hardware sequence instructions of a ScriptEntry. Parsing is followed by the sequence generator,
 * which calls through the container, instruction and fetch translators; these share one validator
 * and one set of nesting policies. buildInstructions writes a fill word, then loop-begin, segment
 * and loop-end words for each block, then a closing word, and sums the quanta the writer returns.
 * Each fetch is checked against its waveform's length and the minimum subset length, then split at
 * its markers so each segment carries at most one marker.
 */
#include "wgen/vqwgen/script/ScriptProcessor.h"

#include <algorithm>

#include "status/errors/Exception.h"
#include "wgen/vqwgen/script/ScriptErrors.h"
#include "wgen/vqwgen/vqwgen_errors.h"

namespace vqwgen {

using nSequenceInstruction::SequenceInstructionWords;

namespace {

// Builds one static ErrorLocation per use, holding the component path, the given line number and
// the constant's name as text, so a throw can pass a pointer that outlives the call.
#define VQWG_PROCESSOR_LOCATION(constantName, lineNumber)                                          \
  ([]() noexcept -> const ::vqerr::ErrorLocation* {                                                \
    static constexpr ::vqerr::ErrorLocation location_{"vqwgen/script/ScriptProcessor", lineNumber, \
                                                      ::vqwgen::kEngineComponent, #constantName};  \
    return &location_;                                                                             \
  }())
#define VQWG_PROCESSOR_FAIL(constantName, lineNumber, items) \
  ::vqerr::throwWithItems(::constantName, VQWG_PROCESSOR_LOCATION(constantName, lineNumber), items)

constexpr const char* kUsageWaveformName = "kUsageTypeWaveformName";
constexpr const char* kUsageWaveformLength = "kUsageTypeWaveformLength";
constexpr const char* kUsageSubsetLength = "kUsageTypeSubsetLength";

}  // namespace

// writer_ points at the caller's generator without owning it, so that generator must outlive this
// processor.
ScriptProcessor::ScriptProcessor(const HWControlConfiguration& configuration,
                                 const SequenceInstructionsGeneratorInterface& writer, uint32_t minimumSubsetLength)
    : configuration_(configuration),
      parser_(vqwfmscriptcompiler::ParserFactory::create(configuration)),
      validator_(configuration),
      fetchTranslator_(validator_),
      instructionTranslator_(configuration, nestingPolicies_, fetchTranslator_, validator_),
      containerTranslator_(configuration, nestingPolicies_, instructionTranslator_, validator_),
      sequenceGenerator_(configuration, nestingPolicies_, containerTranslator_, validator_),
      writer_(&writer),
      minimumSubsetLength_(minimumSubsetLength) {
  nestingPolicies_.reset();
}

ScriptProcessor::~ScriptProcessor() = default;

void ScriptProcessor::compile(const std::string& text, std::vector<SequenceDescription>& out) {
  finishCompile(parser_->parse(text), out);
}

void ScriptProcessor::compileAndAddMarkers(const std::string& text, const std::vector<std::string>& waveformNames,
                                           const std::vector<std::string>& markerNames,
                                           const std::vector<std::vector<int32_t>>& markerPositions,
                                           std::vector<SequenceDescription>& out) {
  finishCompile(parser_->parseWithMarkers(text, waveformNames, markerNames, markerPositions), out);
}

void ScriptProcessor::finishCompile(std::unique_ptr<vqwfmscriptcompiler::ProcedureCollection> tree,
                                    std::vector<SequenceDescription>& out) {
  // A clear left pending by an earlier, failed compile belongs to no script here.
  containerTranslator_.resetPendingClearMask();
  std::vector<vqwfmscriptcompiler::SequenceDescription> compiled;
  sequenceGenerator_.generate(*tree, compiled);
  // out is cleared only after generate returns, so a compile that throws leaves the caller's
  // previous descriptions in place.
  out.clear();
  out.reserve(compiled.size());
  for (auto& description : compiled) vqwfmscriptcompiler::copySequence(std::move(description), out.emplace_back());
}

void ScriptProcessor::buildInstructions(SequenceDescription& description, const WaveformFinderInterface& finder,
                                        ScriptEntry& entry) const {
  // Every output field is reset first, so one ScriptEntry can be reused for several descriptions.
  entry.lengthInQuanta = 0;
  entry.hasUnboundedRepeat = 0;
  entry.closesWithOpcode4 = 0;
  entry.scriptLength = 0;
  entry.instructions.clear();

  entry.lengthInQuanta += writer_->writeFill(entry.instructions.emplace_back());
  for (SequenceBlock& block : description.blocks) appendBlock(block, finder, entry);
  SequenceInstructionWords& last = entry.instructions.emplace_back();
  // A description that repeats forever closes with opcode 4 given 1, and any other closes with an
  // end word. Either word's quanta count toward the length.
  entry.lengthInQuanta += description.repeatsForever != 0 ? writer_->writeOpcode4(1, last) : writer_->writeEnd(last);

  // 0xFFFFFFFF marks a script with no finite length: one that repeats forever or holds a loop
  // without a count. A finite length above 32 bits is clamped to the same value, so 5,000,000,000
  // quanta also reads as 0xFFFFFFFF.
  entry.scriptLength = 0xFFFFFFFFu;
  entry.closesWithOpcode4 = description.repeatsForever;
  if (entry.hasUnboundedRepeat == 0 && entry.closesWithOpcode4 == 0) {
    entry.scriptLength = static_cast<uint32_t>(std::min<uint64_t>(entry.lengthInQuanta, 0xFFFFFFFFu));
  }
}

void ScriptProcessor::appendBlock(SequenceBlock& block, const WaveformFinderInterface& finder,
                                  ScriptEntry& entry) const {
  const LoopDescriptor loop = makeLoopDescriptor(block);
  // This is the one-based position of the loop-begin word about to be appended, and the loop-end
  // word gets the same index, pairing the two. After only the fill word, size is 1 and the index
  // is 2.
  const auto index = static_cast<uint32_t>(entry.instructions.size() + 1);
  writer_->writeLoopBegin(index, loop, entry.instructions.emplace_back());
  // Words of one pass, summed in 32 bits; the loop count multiplies them out in 64.
  uint32_t body = 0;
  for (SequenceFetch& fetch : block.fetches) {
    resolveWaveform(fetch, finder);
    body += translateFetch(fetch, entry);
  }
  const bool counted = loop.mode == kLoopModeCount;
  // A counted loop adds its body times the count, so a 3-quanta body repeated 4 times adds 12. Any
  // other mode adds one pass and marks the script unbounded.
  entry.lengthInQuanta += counted ? uint64_t{body} * static_cast<uint64_t>(static_cast<int64_t>(loop.count)) : body;
  writer_->writeLoopEnd(index, loop, entry.instructions.emplace_back());
  if (!counted) entry.hasUnboundedRepeat = 1;
}

void ScriptProcessor::resolveWaveform(SequenceFetch& fetch, const WaveformFinderInterface& finder) {
  // Idle fetches play no waveform and are never looked up. For any other fetch, the weak reference
  // is kept so resolveRange can lock it again.
  if (fetch.isIdle != 0) return;
  fetch.waveformRef = finder.getWeakMetaData(fetch.waveformName);
  fetch.waveform = fetch.waveformRef.lock().get();
}

// Checks run in this order, and the first failure throws. First, start must lie within the
// waveform; then a length of -1 returns the whole waveform. Otherwise the length must be at least
// the minimum subset length and at most the waveform length, and start plus length must fit. For a
// 1000-sample waveform with minimum 100, start 950 and length 100 pass the first three checks but
// fail the last, since 1050 exceeds 1000.
ScriptProcessor::Range ScriptProcessor::resolveRange(const SequenceFetch& fetch) const {
  // An idle fetch gets address 0 and its own length, which must not be negative.
  if (fetch.isIdle != 0) {
    if (fetch.length < 0) {
      VQWG_PROCESSOR_FAIL(vqwgen_errors::kErrorInvalidWaveformLengthToIgnore, 487,
                          [&](vqerr::ElaborationWriter w) { w.addUsageInt32(kUsageWaveformLength, fetch.length); });
    }
    return {0, static_cast<uint32_t>(fetch.length)};
  }
  const std::shared_ptr<WaveformMetaData> waveform = fetch.waveformRef.lock();
  if (waveform == nullptr) {
    // The waveform went away after resolution.
    VQWG_PROCESSOR_FAIL(vqwgen_errors::kErrorSpecifiedWaveformNotFound, __LINE__, [&](vqerr::ElaborationWriter w) {
      w.addUsageString(kUsageWaveformName, fetch.waveformName.c_str());
    });
  }
  const uint32_t length = waveform->lengthInSamples;
  const char* name = waveform->name.c_str();
  if (fetch.startOffset > length) {
    VQWG_PROCESSOR_FAIL(vqwgen_errors::kErrorStartPositionExceedsWaveformLength, 445, [&](vqerr::ElaborationWriter w) {
      w.addUsageUInt32("kUsageTypeStartOffset", fetch.startOffset)
          .addUsageString(kUsageWaveformName, name)
          .addUsageUInt32(kUsageWaveformLength, length);
    });
  }
  if (fetch.length == -1) return {waveform->memoryAddress, length};
  // Any negative length other than -1 is reported as too small.
  if (fetch.length < 0 || static_cast<uint32_t>(fetch.length) < minimumSubsetLength_) {
    VQWG_PROCESSOR_FAIL(vqwgen_errors::kErrorRequestedWaveformLengthIsTooSmall, 462, [&](vqerr::ElaborationWriter w) {
      w.addUsageInt32(kUsageSubsetLength, fetch.length)
          .addUsageUInt32("kUsageTypeMinSubsetLength", minimumSubsetLength_);
    });
  }
  if (static_cast<uint32_t>(fetch.length) > length) {
    VQWG_PROCESSOR_FAIL(vqwgen_errors::kErrorRequestedWaveformLengthExceedsAllocatedLength, 469,
                        [&](vqerr::ElaborationWriter w) {
                          w.addUsageInt32(kUsageSubsetLength, fetch.length)
                              .addUsageString(kUsageWaveformName, name)
                              .addUsageUInt32(kUsageWaveformLength, length);
                        });
  }
  // Start and length are script integers (at most 2^31 - 1 each): their 32-bit sum cannot wrap.
  if (length < fetch.startOffset + static_cast<uint32_t>(fetch.length)) {
    VQWG_PROCESSOR_FAIL(vqwgen_errors::kErrorInvalidStartPositionAndWaveformLengthCombination, 477,
                        [&](vqerr::ElaborationWriter w) {
                          w.addUsageUInt32("kUsageTypeSubsetStartOffset", fetch.startOffset)
                              .addUsageInt32(kUsageSubsetLength, fetch.length)
                              .addUsageString(kUsageWaveformName, name)
                              .addUsageUInt32(kUsageWaveformLength, length);
                        });
  }
  return {waveform->memoryAddress, static_cast<uint32_t>(fetch.length)};
}

uint32_t ScriptProcessor::translateFetch(const SequenceFetch& fetch, ScriptEntry& entry) const {
  const Range range = resolveRange(fetch);
  // Without markers, the fetch becomes one segment. With markers, each piece is written from the
  // same base address, and its own start offset and length select its part.
  if (fetch.markers.empty()) {
    return writer_->writeSegment(makeSegmentDescriptor(fetch, range.samples, range.address),
                                 entry.instructions.emplace_back());
  }
  checkMarkers(fetch, range.samples);
  uint32_t words = 0;
  for (const SequenceFetch& piece : splitAtMarkers(fetch, range.samples)) {
    words += writer_->writeSegment(makeSegmentDescriptor(piece, static_cast<uint32_t>(piece.length), range.address),
                                   entry.instructions.emplace_back());
  }
  return words;
}

// Three rules apply. Every marker position lies below samples, and count times the minimum subset
// length m fits in samples. Each marker also lies at least m after the one before, so positions
// must rise. With samples 300 and m 100, three markers fit and a fourth fails; markers at 50 and
// 120 fail the distance rule, since 120 is below 150.
void ScriptProcessor::checkMarkers(const SequenceFetch& fetch, uint32_t samples) const {
  const uint32_t m = minimumSubsetLength_;
  for (const MarkerPlacement& marker : fetch.markers) {
    if (marker.position < samples) continue;
    VQWG_PROCESSOR_FAIL(
        vqwgen_errors::kErrorMarkerPositionExceedsLastElementInWaveform, 511, [&](vqerr::ElaborationWriter w) {
          w.addUsageUInt32("kUsageTypeMarkerPosition", marker.position).addUsageUInt32(kUsageWaveformLength, samples);
        });
  }
  const uint64_t count = fetch.markers.size();
  if (count * m > samples) {
    VQWG_PROCESSOR_FAIL(vqwgen_errors::kErrorInvalidNumberOfMarkersOnAWaveform, 523, [&](vqerr::ElaborationWriter w) {
      w.addUsageUInt64("Number of markers", count).addUsageUInt32("Maximum number of markers", samples / m);
    });
  }
  for (size_t i = 1; i < fetch.markers.size(); ++i) {
    if (fetch.markers[i].position >= static_cast<uint64_t>(fetch.markers[i - 1].position) + m) continue;
    VQWG_PROCESSOR_FAIL(
        vqwgen_errors::kErrorInvalidDistanceBetweenTwoMarkerPositions, 542,
        [&](vqerr::ElaborationWriter w) { w.addUsageUInt32("kUsageTypeMinMarkerDistFromOtherMarker", m); });
  }
}

// Cuts from the end: each marker, taken last to first, gets a piece ending where the previous cut
// began. What is left before the first cut becomes a marker-free head copied from the fetch. With
// start 0, 1000 samples, m 100 and markers at 200 and 950, marker 950 gets [900, 1000) with its
// event at 50, marker 200 gets [200, 900) with its event at 0, and the head is [0, 200). Reversing
// gives play order.
std::vector<SequenceFetch> ScriptProcessor::splitAtMarkers(const SequenceFetch& fetch, uint32_t samples) const {
  const uint32_t m = minimumSubsetLength_;
  std::vector<SequenceFetch> pieces;  // made from the last marker to the first
  pieces.reserve(fetch.markers.size() + 1);
  uint32_t rest = samples;
  uint32_t end = fetch.startOffset + samples;
  for (size_t k = fetch.markers.size(); k >= 1; --k) {
    const MarkerPlacement& marker = fetch.markers[k - 1];
    uint32_t length = 0;
    uint32_t event = 0;
    // A first marker below 2 * m keeps all remaining samples in one piece, with the event at the
    // marker's own position, which leaves no head.
    if (k == 1 && marker.position < 2 * static_cast<uint64_t>(m)) {
      length = rest;
      event = marker.position;
    } else if (rest - m > marker.position) {
      length = rest - marker.position;
    } else {
      length = m;
      event = marker.position - (rest - m);
    }
    SequenceFetch& piece = pieces.emplace_back();
    piece.waveformName = fetch.waveformName;
    piece.isIdle = fetch.isIdle;
    // Only a piece that starts at the fetch's start takes its wait trigger and clear mask.
    // Otherwise the head copied from the fetch carries them.
    if (k == 1 && length == rest) {
      piece.waitTrigger = fetch.waitTrigger;
      piece.clearMask = fetch.clearMask;
    }
    piece.startOffset = end - length;
    piece.length = static_cast<int32_t>(length);
    piece.markers.push_back({event, marker.markerMask});
    end -= length;
    rest -= length;
  }
  if (rest > 0) {
    SequenceFetch& head = pieces.emplace_back(fetch);
    head.length = static_cast<int32_t>(rest);
    head.markers.clear();
  }
  std::reverse(pieces.begin(), pieces.end());
  return pieces;
}

LoopDescriptor ScriptProcessor::makeLoopDescriptor(const SequenceBlock& block) {
  return LoopDescriptor{toLoopMode(block.loopMode), block.loopCount, toTriggerCode(block.untilTrigger),
                        block.clearMask};
}

SegmentDescriptor ScriptProcessor::makeSegmentDescriptor(const SequenceFetch& fetch, uint32_t samples,
                                                         uint64_t address) {
  SegmentDescriptor segment;
  segment.length = samples;
  segment.address = address;
  segment.startOffset = fetch.startOffset;
  // Only the first marker is used, and pieces from splitAtMarkers carry at most one.
  if (!fetch.markers.empty()) {
    segment.markerPosition = fetch.markers.front().position;
    segment.markerMask = fetch.markers.front().markerMask;
  }
  segment.clearMask = fetch.clearMask;
  segment.waitTrigger = toTriggerCode(fetch.waitTrigger);
  segment.isIdle = fetch.isIdle != 0 ? 1 : 0;
  segment.word3Bit1 = 0;
  return segment;
}

uint32_t ScriptProcessor::toLoopMode(uint32_t mode) {
  // Loop modes up to kLoopModeUntil pass unchanged, and larger ones are an internal error.
  if (mode > kLoopModeUntil) {
    VQWG_PROCESSOR_FAIL(vqwgen_errors::kErrorInternalSWError, 562, [](vqerr::ElaborationWriter) {});
  }
  return mode;
}

uint32_t ScriptProcessor::toTriggerCode(uint32_t code) {
  // Trigger codes 0 through 8 pass unchanged, and larger ones are an internal error.
  if (code > 8) {
    VQWG_PROCESSOR_FAIL(vqwgen_errors::kErrorInternalSWError, 591, [](vqerr::ElaborationWriter) {});
  }
  return code;
}

}  // namespace vqwgen
