// Build-time generator of the packed message block. Reads the readable
// message source (host/messages.txt: identifier, kind, text per line) and
// writes a header holding the block as a byte array, which the message
// catalogue (host/MessageCatalogue.cpp) includes. Packing and framing come
// from host/MessagePacking.h, the same code the driver unpacks with; every
// record is unpacked again here and compared, so a block that would not read
// back never reaches the library.
//
// Usage: MessageBlockGenerator <messages.txt> <output header>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/MessagePacking.h"

namespace {

constexpr const char* kStartMarker = "TARVIK RES BLOC UTF16 START";
constexpr const char* kStopMarker = "TARVIK RES BLOC UTF16 STOP";

struct Message {
    unsigned kind;
    std::string text;
    int line;
};

[[noreturn]] void Fail(const std::string& where, int line, const std::string& why) {
    std::fprintf(stderr, "%s:%d: %s\n", where.c_str(), line, why.c_str());
    std::exit(1);
}

bool IsValidUtf8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t i = 0; i < text.size();) {
        uint32_t cp;
        size_t n = messagepack::DecodeUtf8(bytes, text.size(), i, &cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

void AppendRecord(std::vector<uint8_t>& block, uint16_t id, unsigned kind, const std::string& text,
                  const std::string& where, int line) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    std::vector<uint8_t> packed(2 * text.size() + 1);
    size_t packedLength = messagepack::Pack(bytes, text.size(), packed.data());

    std::vector<uint8_t> check(text.size() + 1);
    size_t unpackedLength = 0;
    if (!messagepack::Unpack(packed.data(), packedLength, nullptr, &unpackedLength) ||
        unpackedLength != text.size() ||
        !messagepack::Unpack(packed.data(), packedLength, check.data(), &unpackedLength) ||
        std::string(check.begin(), check.begin() + long(unpackedLength)) != text) {
        Fail(where, line, "packed text does not read back");
    }

    size_t recordLength = messagepack::kRecordHeaderSize + packedLength;
    if (packedLength > 0xFFFF || recordLength > 0xFFFF) Fail(where, line, "message text too long");
    size_t at = block.size();
    block.resize(at + recordLength);
    messagepack::WriteU16(&block[at], uint16_t(recordLength));
    messagepack::WriteU16(&block[at + 2], id);
    block[at + 4] = uint8_t(kind & messagepack::kFlagKindMask);  // text form 1: UTF-8
    messagepack::WriteU16(&block[at + 5], uint16_t(packedLength));
    std::copy(packed.begin(), packed.begin() + long(packedLength), block.begin() + long(at + 7));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <messages.txt> <output header>\n", argv[0]);
        return 2;
    }
    const std::string source = argv[1];
    std::ifstream in(source, std::ios::binary);
    if (!in) Fail(source, 0, "cannot open");

    std::map<unsigned, Message> messages;
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;

        std::istringstream fields(line);
        long long id = -1;
        long long kind = -1;
        if (!(fields >> id >> kind)) Fail(source, lineNumber, "expected: identifier kind text");
        if (id <= 0 || id > 0xFFFF) Fail(source, lineNumber, "message identifier outside 1 to 65535");
        if (kind < 0 || kind > 3) Fail(source, lineNumber, "message kind outside 0 to 3");
        std::string text;
        std::getline(fields, text);
        size_t start = text.find_first_not_of(" \t");
        text = start == std::string::npos ? std::string() : text.substr(start);
        // A text between double quotes is taken as it stands, with the
        // blanks at its ends.
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
        if (!IsValidUtf8(text)) Fail(source, lineNumber, "text is not valid UTF-8");
        if (!messages.emplace(unsigned(id), Message{unsigned(kind), text, lineNumber}).second) {
            Fail(source, lineNumber, "message identifier " + std::to_string(id) + " given twice");
        }
    }

    // Records in ascending order of identifier, after the start marker; the
    // chain ends with a header of record length 0 followed by the stop marker.
    std::vector<uint8_t> block;
    AppendRecord(block, 0, 0, kStartMarker, source, 0);
    for (const auto& [id, message] : messages) {
        AppendRecord(block, uint16_t(id), message.kind, message.text, source, message.line);
    }
    const std::string stop = kStopMarker;
    size_t at = block.size();
    block.resize(at + messagepack::kRecordHeaderSize);
    messagepack::WriteU16(&block[at + 5], uint16_t(stop.size()));
    block.insert(block.end(), stop.begin(), stop.end());

    std::ostringstream out;
    out << "// Generated from host/messages.txt by tools/MessageBlockGenerator.cpp; do not edit.\n"
        << "#pragma once\n\n"
        << "inline constexpr unsigned kPackedMessageCount = " << messages.size() << ";\n"
        << "alignas(8) inline constexpr unsigned char kPackedMessageBlock[" << block.size() << "] = {";
    for (size_t i = 0; i < block.size(); ++i) {
        out << (i % 16 == 0 ? "\n    " : " ") << unsigned(block[i]) << ",";
    }
    out << "\n};\n";

    const std::string target = argv[2];
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    if (!file || !(file << out.str())) Fail(target, 0, "cannot write");
    return 0;
}
