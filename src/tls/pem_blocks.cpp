/*
 * Finds PEM blocks in text in file order, decodes each body from Base64, and classifies labels as
 * certificate or private key. SplitPemBlocks looks for a BEGIN marker, takes the label up to the
 * dashes on that same line, and then searches for the END line carrying the same label. An
 * old-style encryption header is detected and stripped before decoding, and each kept block stores
 * both its decoded bytes and its exact text.
 */
#include "tls/pem_blocks.h"

#include <optional>

#include "text/base64.h"

namespace mqttdrv {
namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

// Matches "PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY" and "ENCRYPTED PRIVATE KEY" alike.
bool IsPrivateKeyLabel(std::string_view label) { return EndsWith(label, "PRIVATE KEY"); }

bool IsCertificateLabel(std::string_view label) {
    return label == "CERTIFICATE" || label == "TRUSTED CERTIFICATE" || label == "X509 CERTIFICATE";
}

std::vector<PemBlock> SplitPemBlocks(std::string_view file) {
    std::vector<PemBlock> blocks;
    std::size_t at = 0;
    while ((at = file.find(kBegin, at)) != std::string_view::npos) {
        const std::size_t labelStart = at + kBegin.size();
        const std::size_t labelEnd = file.find(kDashes, labelStart);
        const std::size_t lineEnd = file.find('\n', labelStart);
        // A BEGIN whose closing dashes are missing or lie past the end of its line is not a
        // header. The search resumes just after it.
        if (labelEnd == std::string_view::npos ||
            (lineEnd != std::string_view::npos && labelEnd > lineEnd)) {
            at = labelStart;
            continue;
        }
        const std::string label(file.substr(labelStart, labelEnd - labelStart));
        const std::string endLine = std::string(kEnd) + label + std::string(kDashes);
        const std::size_t bodyStart = labelEnd + kDashes.size();
        const std::size_t end = file.find(endLine, bodyStart);
        if (end == std::string_view::npos) break;
        std::string_view body = file.substr(bodyStart, end - bodyStart);

        PemBlock block;
        block.label = label;
        // Old-style encrypted keys carry headers ("Proc-Type: ...", "DEK-Info: ...") before a
        // blank line.
        if (body.find("Proc-Type:") != std::string_view::npos) {
            // The flag comes from "ENCRYPTED" anywhere in the body. The Base64 starts after the
            // first blank line, LF or CRLF; with no blank line the body becomes empty.
            block.encrypted = body.find("ENCRYPTED") != std::string_view::npos;
            const std::size_t blank = body.find("\n\n");
            const std::size_t blankCr = body.find("\r\n\r\n");
            const std::size_t split = blank != std::string_view::npos     ? blank + 2
                                      : blankCr != std::string_view::npos ? blankCr + 4
                                                                          : body.size();
            body = body.substr(split);
        }
        const std::optional<std::string> der = Base64Decode(body);
        // at moves past the END line before the decode is checked, so a body that does not decode
        // is skipped and scanning goes on.
        at = end + endLine.size();
        if (!der) continue;
        block.der = *der;
        // The text runs from "-----BEGIN" through the END line's closing dashes. The added newline
        // keeps joined blocks on separate lines.
        block.text =
            std::string(file.substr(labelStart - kBegin.size(), at - (labelStart - kBegin.size())));
        block.text += '\n';
        blocks.push_back(std::move(block));
    }
    return blocks;
}

}  // namespace mqttdrv
