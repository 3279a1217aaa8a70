/*
 * Checks how a CMogul job splits a tool's result file into pieces. CheckResultFile hands the bytes
 * to the result-writing tool through SetNextResult, runs a job with one instruction line and one
 * CIF line, and collects every piece NextResultPiece yields. Where bytes are read unchanged, those
 * pieces must equal the ones PiecesOf derives from the same bytes; elsewhere CheckPieceRules
 * checks only their shape. Once the job is destroyed, the work folder must be empty.
 */
#include "fuzz/cases/result_case.h"

#include <filesystem>
#include <vector>

#include "fuzz/cases/result_writing_tool.h"
#include "server/mogul_job.h"

namespace quarnelle::fuzzing {

namespace {

// The pieces a line-reading call with room for 254 characters cuts from
// `bytes`, each taken up to its first zero byte. Where text mode changes
// line ends on reading, only the rules every piece obeys can be checked.
#ifdef _WIN32
constexpr bool kReadsBytesAsTheyAre = false;
#else
constexpr bool kReadsBytesAsTheyAre = true;
#endif

// Each piece ends at whichever comes first: its first line feed, which stays in the piece, or
// kResultPieceLength bytes. With a piece length of 254, "ab\n" followed by 300 'x' gives "ab\n",
// then 254 x, then 46 x. Each piece is then cut at its first zero byte, so "a\0b\n" yields "a".
// The bytes after the zero are dropped and do not move to the next piece.
std::vector<std::string> PiecesOf(const std::string& bytes) {
    std::vector<std::string> pieces;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = std::min(at + CMogul::kResultPieceLength, bytes.size());
        std::size_t lineFeed = bytes.find('\n', at);
        if (lineFeed != std::string::npos && lineFeed < end) end = lineFeed + 1;
        std::string piece = bytes.substr(at, end - at);
        pieces.push_back(piece.substr(0, piece.find('\0')));
        at = end;
    }
    return pieces;
}

// Reports the index of the first piece that is too long, has a line feed anywhere but at its end,
// or holds a zero byte. The result is empty when every piece passes, which includes the case of no
// pieces.
std::string CheckPieceRules(const std::vector<std::string>& pieces) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        std::size_t lineFeed = piece.find('\n');
        if (piece.size() > CMogul::kResultPieceLength ||
            (lineFeed != std::string::npos && lineFeed + 1 != piece.size()) ||
            piece.find('\0') != std::string::npos) {
            return "piece " + std::to_string(i) + " breaks the rules";
        }
    }
    return std::string();
}

}  // namespace

std::string CheckResultFile(const std::string& bytes, const std::string& workFolder) {
    SetNextResult(bytes);
    std::vector<std::string> pieces;
    {
        CMogul job("result writer", workFolder, RunResultWritingTool);
        // RunResultWritingTool looks only for the instruction-file line that begins "MOGUL OUTPUT
        // FILE ", so it never checks what these two lines say.
        job.AddInsLine("BOND ALL\n");
        job.AddCifLine("data_x\n");
        int result = job.Execute();
        if (result != CMogul::kDone) return "Execute gave " + std::to_string(result);
        // Pieces are drawn until NextResultPiece reports none left. ResultReadToEnd then tells
        // whether the reading stopped short of the file's end.
        for (std::string piece; job.NextResultPiece(piece);) pieces.push_back(piece);
        if (!job.ResultReadToEnd()) return "the result was not read to its end";
    }
    std::string broken;
    if (kReadsBytesAsTheyAre) {
        std::vector<std::string> expected = PiecesOf(bytes);
        // A count mismatch makes broken non-empty, so the loop below never runs, and no index past
        // the shorter vector is read.
        if (pieces.size() != expected.size()) {
            broken = std::to_string(pieces.size()) + " pieces instead of " +
                     std::to_string(expected.size());
        }
        for (std::size_t i = 0; broken.empty() && i < pieces.size(); ++i) {
            if (pieces[i] != expected[i]) broken = "piece " + std::to_string(i) + " differs";
        }
    } else {
        broken = CheckPieceRules(pieces);
    }
    if (!broken.empty()) return broken;

    // With the error code, the iterator does not throw when the folder cannot be listed; the loop
    // then runs zero times. Otherwise the first entry found is reported.
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::u8path(workFolder), error)) {
        return "left in the work folder: " + entry.path().filename().u8string();
    }
    return std::string();
}

}  // namespace quarnelle::fuzzing
