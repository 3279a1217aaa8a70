// Every kept input of the result fuzzer, replayed with the same checks the
// fuzzer makes. This program's jobs run the result-writing tool instead of
// a real one.

#include <gtest/gtest.h>

#include "fuzz/cases/result_case.h"
#include "tests/reliability/fuzz_inputs.h"
#include "tests/support/test_support.h"

namespace quarnelle {
namespace {

using testing::FuzzInput;

class ResultInput : public ::testing::TestWithParam<FuzzInput> {
  protected:
    testing::ScratchFolder work_{"work folder"};
};

TEST_P(ResultInput, IsReadIntoPiecesAsDefined) {
    EXPECT_EQ(fuzzing::CheckResultFile(testing::ReadBytes(GetParam().path), work_.path()), "");
}

INSTANTIATE_TEST_SUITE_P(Kept, ResultInput, ::testing::ValuesIn(testing::FuzzInputsOf("result")),
                         testing::FuzzInputName);

}  // namespace
}  // namespace quarnelle
