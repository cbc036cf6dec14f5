#pragma once
// One fake world for all tests of a suite: made before the suite's first
// test and ended after its last, so that its servers start once.
//
//   class SyncEndToEnd : public SharedWorldSuite<SyncEndToEnd> { ... };
//   // world() is the world of e2e_world()
//
//   class FullDisk : public SharedWorldSuite<FullDisk> {
//   public:
//       static std::unique_ptr<FakeWorld> make_world() {
//           return std::make_unique<FakeWorld>(e2e::e2e_world(60.0));
//       }
//   };
//
// The suite names itself, so that every suite has a world of its own.

#include "e2e/e2e_world.hpp"
#include "fake_world/fake_world.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace tunara::test {

template <class Suite>
class SharedWorldSuite : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        if constexpr (requires { Suite::make_world(); }) {
            world_ = Suite::make_world();
        } else {
            world_ = std::make_unique<FakeWorld>(e2e::e2e_world());
        }
    }
    static void TearDownTestSuite() { world_.reset(); }

protected:
    static FakeWorld& world() { return *world_; }

private:
    static inline std::unique_ptr<FakeWorld> world_;
};

}  // namespace tunara::test
