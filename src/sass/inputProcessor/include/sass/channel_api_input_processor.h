// Turns user-typed connection lists ("ch0->com0, [ch1->ab0->com1]") and switch paths
// ("ch1->ab0,ab0->com1") into channel actions over the topology's channel indices. Holds only a
// pointer to the channel map, so it may be used by several threads at once.
#pragma once

#include <cstdint>
#include <string>

#include "sass/channel_action.h"
#include "sass/name_index_map.h"

namespace sass {

class ChannelAPIInputProcessor {
 public:
  // Codes and usage term that the parsers report for bad channel names.
  static constexpr std::uint32_t kInvalidConnectionList = 0xBFFA4024u;
  static constexpr std::uint32_t kInvalidSwitchPath = 0xBFFA2001u;
  static constexpr const char* kConnectionListTerm = "sass_kAuxTermConnectionList";

  // The map is not owned and must outlive the processor.
  explicit ChannelAPIInputProcessor(const NameIndexMap* channels) noexcept : channels_(channels) {}

  // One action of the given kind per item, in list order. "a->b" leaves the route to be found;
  // "[a->b->...]" is an explicit path through exactly those channels.
  ChannelActions parseConnectionList(const char* connectionList, std::uint32_t kind) const;

  // One explicit connect action through the hops' channels; each hop starts where the previous ended.
  ChannelAction parsePath(const char* switchPath) const;

  // The topology's spelling of a channel typed in any letter case; bad names raise errorCode with
  // the usage term, unknown ones (and ones that are not well-formed UTF-8) the channel range's report.
  std::string resolveChannelName(const char* name, std::uint32_t errorCode, const char* usageTerm) const;
  // The index of that channel, with the same reports.
  std::uint16_t resolveChannelIndex(const char* name, std::uint32_t errorCode, const char* usageTerm) const;

 private:
  // Resolves the names; a channel named twice raises the repeat report, or the self-connection
  // report for a pair of one channel and for a path that ends where it began.
  ChannelAction buildAction(std::uint32_t kind, bool isExplicit, const std::vector<std::string>& names,
                            bool isPath) const;

  const NameIndexMap* channels_;
};

}  // namespace sass
