// Catches the report that a parser raises and exposes its code, constant and ordered data.
#pragma once

#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <zr9test/error_matchers.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace inputtest {

struct Report {
  std::int32_t code = 0;
  std::string errorConstant;
  // Ordered data as compact text, one item per entry: "comment:<text>", "elaboration:<usage>",
  // "usage:<key>=<value>" (strings unquoted, other values in JSON form).
  std::vector<std::string> items;
};

inline Report parseReport(std::int32_t code, const char* json) {
  Report report{code, {}, {}};
  std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(json), &cJSON_Delete);
  if (!root) {
    ADD_FAILURE() << "details are not JSON: " << json;
    return report;
  }
  if (const cJSON* constant = cJSON_GetObjectItemCaseSensitive(root.get(), "error_constant");
      cJSON_IsString(constant)) {
    report.errorConstant = constant->valuestring;
  }
  const cJSON* info = cJSON_GetObjectItemCaseSensitive(root.get(), "translator_info");
  const cJSON* ordered = info ? cJSON_GetObjectItemCaseSensitive(info, "ordered_data") : nullptr;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, ordered) {
    const std::string type = cJSON_GetObjectItemCaseSensitive(item, "type")->valuestring;
    if (type == "comment") {
      report.items.push_back("comment:" + std::string(cJSON_GetObjectItemCaseSensitive(item, "comment")->valuestring));
    } else if (type == "elaboration") {
      report.items.push_back("elaboration:" + std::string(cJSON_GetObjectItemCaseSensitive(item, "usage")->valuestring));
    } else {
      const cJSON* value = cJSON_GetObjectItemCaseSensitive(item, "value");
      std::string text;
      if (cJSON_IsString(value)) {
        text = value->valuestring;
      } else {
        char* printed = cJSON_PrintUnformatted(value);
        text = printed;
        cJSON_free(printed);
      }
      report.items.push_back("usage:" + std::string(cJSON_GetObjectItemCaseSensitive(item, "usage")->valuestring) +
                             "=" + text);
    }
  }
  return report;
}

// The report of a call that must raise; a call that returns is a test failure.
template <typename F>
Report raised(F&& call) {
  const zr9test::Raised r = zr9test::raised(std::forward<F>(call));
  return parseReport(r.code, r.json.c_str());
}

using zr9test::code;

}  // namespace inputtest
