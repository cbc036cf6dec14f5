#pragma once
// A certificate authority of the tests' own and a server certificate it
// signed for 127.0.0.1, made once per test process (by
// scripts/test-certificates) and kept until the process ends.
//
//   FakeHttpServer server(test_certificates().server);   // https://127.0.0.1:PORT
//   env["TUNARA_CA_FILE"] = test_certificates().authority.string();

#include <filesystem>

#include "support/fake_http_server.hpp"

namespace tunara::test {

struct TestCertificates {
    std::filesystem::path authority{};  // ca.pem, the one to trust
    FakeTls server{};
};

// Fails with std::runtime_error when openssl cannot make them.
const TestCertificates& test_certificates();

}  // namespace tunara::test
