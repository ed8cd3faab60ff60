#pragma once

// Codecs of the configuration records in their stored form, shared by the snapshot reader.

#include "parser/config.h"
#include "parser/detail/json_codec.h"

namespace kelpa::parser::detail {

template <>
struct Codec<WorkflowConfig> {
  static bool read(JsonReader& r, WorkflowConfig& v);
  static void write(JsonWriter& w, const WorkflowConfig& v);
};

template <>
struct Codec<GitConfig> {
  static bool read(JsonReader& r, GitConfig& v);
  static void write(JsonWriter& w, const GitConfig& v);
};

template <>
struct Codec<HooksConfig> {
  static bool read(JsonReader& r, HooksConfig& v);
  static void write(JsonWriter& w, const HooksConfig& v);
};

template <>
struct Codec<ProjectConfig> {
  static bool read(JsonReader& r, ProjectConfig& v);
  static void write(JsonWriter& w, const ProjectConfig& v);
};

}  // namespace kelpa::parser::detail
