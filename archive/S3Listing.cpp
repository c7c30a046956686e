#include "archive/S3Listing.h"

#include <cstdlib>

const TXmlElement* TXmlElement::Child(const std::string& name) const {
    for (const TXmlElement& child : Children)
        if (child.Name == name) return &child;
    return nullptr;
}

namespace {

class TXmlReader {
public:
    explicit TXmlReader(const std::string& text) : text_(text) {}

    TXmlElement Document() {
        if (Starts("\xEF\xBB\xBF")) at_ += 3;
        if (Starts("<?xml")) {
            const std::string::size_type end = text_.find("?>", at_);
            if (end == std::string::npos) Fail("the XML declaration does not end");
            at_ = end + 2;
        }
        SkipMisc();
        if (at_ >= text_.size() || text_[at_] != '<') Fail("no root element");
        TXmlElement root = Element(0);
        SkipMisc();
        if (at_ != text_.size()) Fail("text after the root element");
        return root;
    }

private:
    [[noreturn]] void Fail(const std::string& cause) const {
        throw EListingError("malformed XML at byte " + std::to_string(at_) + ": " + cause);
    }

    bool Starts(const char* prefix) const { return text_.compare(at_, std::char_traits<char>::length(prefix), prefix) == 0; }

    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool IsNameCharacter(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
    }

    void SkipSpace() {
        while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
    }

    // Space and comments between elements.
    void SkipMisc() {
        for (;;) {
            SkipSpace();
            if (Starts("<!--")) {
                Comment();
            } else {
                if (Starts("<!")) Fail("declarations other than comments are not read");
                if (Starts("<?")) Fail("processing instructions are not read");
                return;
            }
        }
    }

    void Comment() {
        const std::string::size_type end = text_.find("-->", at_ + 4);
        if (end == std::string::npos) Fail("a comment does not end");
        at_ = end + 3;
    }

    std::string Name() {
        const std::string::size_type start = at_;
        while (at_ < text_.size() && IsNameCharacter(text_[at_])) ++at_;
        if (at_ == start) Fail("a name is missing");
        return text_.substr(start, at_ - start);
    }

    static void AppendUtf8(std::string& out, unsigned long code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // At '&': the entity's text appended to `out`.
    void Entity(std::string& out) {
        const std::string::size_type end = text_.find(';', at_);
        if (end == std::string::npos || end - at_ > 12) Fail("an entity does not end with ';'");
        const std::string name = text_.substr(at_ + 1, end - at_ - 1);
        if (name == "amp") out += '&';
        else if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (name.size() >= 2 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            const std::string digits = name.substr(hex ? 2 : 1);
            if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
                Fail("a bad character reference &" + name + ";");
            const unsigned long code = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
            if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                Fail("a character reference out of range &" + name + ";");
            AppendUtf8(out, code);
        } else {
            Fail("an unknown entity &" + name + ";");
        }
        at_ = end + 1;
    }

    void Attributes() {
        for (;;) {
            const std::string::size_type before = at_;
            SkipSpace();
            if (at_ >= text_.size()) Fail("a tag does not end");
            if (text_[at_] == '>' || text_[at_] == '/') return;
            if (at_ == before) Fail("attributes need space between them");
            Name();
            SkipSpace();
            if (at_ >= text_.size() || text_[at_] != '=') Fail("an attribute has no '='");
            ++at_;
            SkipSpace();
            if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) Fail("an attribute's value has no quotes");
            const char quote = text_[at_++];
            std::string ignored;
            while (at_ < text_.size() && text_[at_] != quote) {
                if (text_[at_] == '<') Fail("'<' in an attribute's value");
                if (text_[at_] == '&') Entity(ignored);
                else ++at_;
            }
            if (at_ >= text_.size()) Fail("an attribute's value does not end");
            ++at_;
        }
    }

    TXmlElement Element(int depth) {
        if (depth > 32) Fail("elements nested too deep");
        ++at_;  // '<'
        TXmlElement element;
        element.Name = Name();
        Attributes();
        if (text_[at_] == '/') {
            if (at_ + 1 >= text_.size() || text_[at_ + 1] != '>') Fail("'/' not followed by '>'");
            at_ += 2;
            return element;
        }
        ++at_;  // '>'
        for (;;) {
            if (at_ >= text_.size()) Fail("<" + element.Name + "> is not closed");
            const char c = text_[at_];
            if (c == '&') {
                Entity(element.Text);
            } else if (c != '<') {
                if (c == '>' && at_ >= 2 && text_.compare(at_ - 2, 2, "]]") == 0) Fail("']]>' in text");
                element.Text += c;
                ++at_;
            } else if (Starts("</")) {
                at_ += 2;
                const std::string name = Name();
                SkipSpace();
                if (at_ >= text_.size() || text_[at_] != '>') Fail("a closing tag does not end");
                if (name != element.Name) Fail("</" + name + "> closes <" + element.Name + ">");
                ++at_;
                return element;
            } else if (Starts("<!--")) {
                Comment();
            } else if (Starts("<![CDATA[")) {
                const std::string::size_type end = text_.find("]]>", at_ + 9);
                if (end == std::string::npos) Fail("a CDATA section does not end");
                element.Text += text_.substr(at_ + 9, end - at_ - 9);
                at_ = end + 3;
            } else if (Starts("<!") || Starts("<?")) {
                Fail("a declaration inside an element");
            } else {
                element.Children.push_back(Element(depth + 1));
            }
        }
    }

    const std::string& text_;
    std::string::size_type at_ = 0;
};

// A whole decimal number of bytes and nothing else.
uint64_t ReadSize(const std::string& text) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        throw EListingError("the listing gives a bad Size \"" + text + "\"");
    return std::strtoull(text.c_str(), nullptr, 10);
}

std::string Unquoted(const std::string& etag) {
    if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') return etag.substr(1, etag.size() - 2);
    return etag;
}

}  // namespace

TXmlElement ParseXml(const std::string& document) { return TXmlReader(document).Document(); }

TListingPage ParseListingPage(const std::string& document) {
    const TXmlElement root = ParseXml(document);
    if (root.Name == "Error") {
        const TXmlElement* code = root.Child("Code");
        const TXmlElement* message = root.Child("Message");
        throw EListingError("the server answered " + (code ? code->Text : std::string("an error")) +
                            (message && !message->Text.empty() ? ": " + message->Text : std::string()));
    }
    if (root.Name != "ListBucketResult") throw EListingError("the answer is <" + root.Name + ">, not a listing");
    TListingPage page;
    for (const TXmlElement& child : root.Children) {
        if (child.Name == "Contents") {
            const TXmlElement* key = child.Child("Key");
            const TXmlElement* size = child.Child("Size");
            if (key == nullptr || key->Text.empty()) throw EListingError("a listed object has no Key");
            if (size == nullptr) throw EListingError("the object " + key->Text + " has no Size");
            TArchiveObject object;
            object.Key = key->Text;
            object.Size = ReadSize(size->Text);
            if (const TXmlElement* etag = child.Child("ETag")) object.ETag = Unquoted(etag->Text);
            page.Objects.push_back(object);
        } else if (child.Name == "CommonPrefixes") {
            if (const TXmlElement* prefix = child.Child("Prefix")) page.Prefixes.push_back(prefix->Text);
        } else if (child.Name == "IsTruncated") {
            if (child.Text != "true" && child.Text != "false")
                throw EListingError("IsTruncated is \"" + child.Text + "\", not true or false");
            page.Truncated = child.Text == "true";
        } else if (child.Name == "NextContinuationToken") {
            page.NextToken = child.Text;
        }
    }
    if (page.Truncated && page.NextToken.empty())
        throw EListingError("the listing is truncated but gives no NextContinuationToken");
    return page;
}
