// URLs that tests write by hand: a typo fails the test that wrote it instead of crashing the run.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "framework/url.h"

namespace testing_support {

inline fw::Url url(const std::string& text) {
    std::optional<fw::Url> parsed = fw::parse_url(text);
    if (!parsed)
        ADD_FAILURE() << "does not parse: " << text;
    return parsed.value_or(fw::Url{});
}

}  // namespace testing_support
