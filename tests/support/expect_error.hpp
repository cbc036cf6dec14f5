#pragma once
// EXPECT_ERROR(statement, Type, message): the statement throws Type (or a
// type derived from it) whose message is exactly `message`. Messages are
// part of what users see, so the suites compare them whole.
//
//   EXPECT_ERROR(parse_query({"spotify.link/x"}), QueryError, "...");
//
// Any other outcome (no error, another type, another message) is a
// non-fatal failure that names what happened instead.

#include <gtest/gtest.h>

#include <exception>
#include <string>

#define EXPECT_ERROR(statement, Type, message)                                              \
    do {                                                                                    \
        try {                                                                               \
            statement;                                                                      \
            ADD_FAILURE() << "Expected " #statement " to throw " #Type ", it threw nothing"; \
        } catch (const Type& tunara_expected_error_) {                                      \
            EXPECT_EQ(std::string(tunara_expected_error_.what()), std::string(message))     \
                << "message of the " #Type " thrown by " #statement;                        \
        } catch (const std::exception& tunara_other_error_) {                               \
            ADD_FAILURE() << "Expected " #statement " to throw " #Type ", it threw: "       \
                          << tunara_other_error_.what();                                    \
        }                                                                                   \
    } while (false)
