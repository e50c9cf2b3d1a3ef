// Runs a call that must throw qoerr::Exception and exposes the report: code, constant, file, line
// and the ordered data as compact items ("comment:<text>", "elaboration:<usage>",
// "usage:<key>=<value>", strings unquoted, other values in JSON form).
#pragma once

#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <qoerr/exception.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zr9report {

// The defaults describe a call that did not throw, so a test has to look at `thrown` before the
// other members mean anything.
struct Report {
  bool thrown = false;
  std::int32_t code = 0;
  std::string errorConstant;
  std::string file;
  std::int64_t line = 0;
  std::vector<std::string> items;
  std::string json;
};

// A missing key, a value of another type and a null object all give an empty string, so parse can
// read optional members unchecked.
inline std::string stringMember(const cJSON* object, const char* key) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
  return cJSON_IsString(item) ? item->valuestring : std::string();
}

inline Report parse(std::int32_t code, const char* json) {
  Report report;
  report.thrown = true;
  report.code = code;
  report.json = json ? json : "";
  std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(report.json.c_str()), &cJSON_Delete);
  // Code and raw text are already stored here, so a test can still compare them after this
  // non-fatal failure. Null details end up here too, as an empty string.
  if (!root) {
    ADD_FAILURE() << "details are not JSON: " << report.json;
    return report;
  }
  report.errorConstant = stringMember(root.get(), "error_constant");
  report.file = stringMember(root.get(), "file");
  if (const cJSON* line = cJSON_GetObjectItemCaseSensitive(root.get(), "line"); cJSON_IsNumber(line)) {
    report.line = static_cast<std::int64_t>(line->valuedouble);
  }
  const cJSON* info = cJSON_GetObjectItemCaseSensitive(root.get(), "translator_info");
  // When either level is missing this stays null, which cJSON_ArrayForEach walks as an empty
  // array.
  const cJSON* ordered = info ? cJSON_GetObjectItemCaseSensitive(info, "ordered_data") : nullptr;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, ordered) {
    const std::string type = stringMember(item, "type");
    if (type == "comment") {
      report.items.push_back("comment:" + stringMember(item, "comment"));
    } else if (type == "elaboration") {
      report.items.push_back("elaboration:" + stringMember(item, "usage"));
    } else {
      // Whatever is neither comment nor elaboration counts as usage. The number 5 and the string
      // "5" under key k both give "usage:k=5"; a missing value gives "usage:k=".
      const cJSON* value = cJSON_GetObjectItemCaseSensitive(item, "value");
      std::string text;
      if (cJSON_IsString(value)) {
        text = value->valuestring;
      } else if (value != nullptr) {
        char* printed = cJSON_PrintUnformatted(value);
        text = printed;
        cJSON_free(printed);
      }
      report.items.push_back("usage:" + stringMember(item, "usage") + "=" + text);
    }
  }
  return report;
}

// Exceptions of other types pass through to the test. ADD_FAILURE is used because it lets a
// function with a return value go on and return.
template <typename F>
Report raised(F&& call) {
  try {
    call();
  } catch (const qoerr::Exception& e) {
    return parse(e.status().code, e.status().text());
  }
  ADD_FAILURE() << "no qoerr::Exception was thrown";
  return Report{};
}

// Keeps the bit pattern, so a code written in hex compares equal to the signed one: 0xBFFA5085
// becomes -1074114427.
inline constexpr std::int32_t code(std::uint32_t value) { return static_cast<std::int32_t>(value); }

}  // namespace zr9report
