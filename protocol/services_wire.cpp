/*
 * Encodes services messages into packets and decodes packets back. Writer and Reader overload Put
 * and Get by field type and walk a record's Fields() tuple, so both directions follow the one
 * field order the message declares. The type byte is the message's place in its variant added to
 * the direction's first code; ReadPacket turns it back into an index into a table of readers. Size
 * bounds and value ranges are checked on reading alone, so a writer's caller must keep to them or
 * the peer refuses the packet. A failed result may hold a partly filled message, so check the
 * error first.
 */
#include "protocol/services_wire.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "protocol/text_utf.h"

namespace twang::protocol::wire {
namespace {

// Routes message structs to the Put and Get that walk their fields, and nested records recurse the
// same way.
template <class T>
concept HasFields = requires(T t) { t.Fields(); };

// Valid values of each enum on the wire.
constexpr bool InRange(RefusalKind k) {
  // A new last enumerator needs the upper bound moved here as well, or Reader refuses it as
  // BadValue.
  return k >= RefusalKind::WrongPassword && k <= RefusalKind::Banned;
}
// The underlying type is unsigned and the values start at 0, so the upper bound is enough.
constexpr bool InRange(SignInMode m) { return m <= SignInMode::NewAccount; }
constexpr bool InRange(RoomFailure f) { return f <= RoomFailure::Expired; }
constexpr bool InRange(ErrorKind k) { return k >= ErrorKind::BadPacket && k <= ErrorKind::SessionRevoked; }
constexpr bool InRange(SavedGameResult r) {
  return r >= SavedGameResult::Success && r <= SavedGameResult::Error;
}
constexpr bool InRange(ConflictOutcome c) { return c <= ConflictOutcome::KeptStored; }

class Writer {
 public:
  explicit Writer(Bytes& out) : out_(out) {}

  void Raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  template <class T>
    requires std::is_integral_v<T>
  void Int(T v) {
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(v);
    // Low byte first by shifting, whatever the host's byte order: the u16 0x0102 goes out as 02
    // 01.
    for (size_t i = 0; i < sizeof(T); ++i) out_.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }

  void Put(bool v) { Int<uint8_t>(v ? 1 : 0); }
  void Put(uint8_t v) { Int(v); }
  void Put(uint32_t v) { Int(v); }
  void Put(uint64_t v) { Int(v); }
  void Put(int64_t v) { Int(v); }
  void Put(double v) { Int(std::bit_cast<uint64_t>(v)); }
  void Put(const std::string& s) {
    Int(static_cast<uint32_t>(s.size()));
    Raw(s.data(), s.size());
  }
  // Being no template, this overload wins over the vector one, so bytes get a u32 length and not a
  // list's u16 count.
  void Put(const Bytes& b) {
    Int(static_cast<uint32_t>(b.size()));
    Raw(b.data(), b.size());
  }
  template <class E>
    requires std::is_enum_v<E>
  void Put(E e) {
    Int(static_cast<std::underlying_type_t<E>>(e));
  }
  template <class T>
  void Put(const std::vector<T>& items) {
    Int(static_cast<uint16_t>(items.size()));
    for (const T& item : items) Put(item);
  }
  template <HasFields T>
  void Put(const T& record) {
    // The comma fold runs left to right, which fixes the field order; a message without fields
    // adds nothing after the header.
    std::apply([&](const auto&... f) { (Put(f), ...); }, record.Fields());
  }

 private:
  Bytes& out_;
};

// Reads fields in order; the first failure sticks and every later read is a no-op.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  ReadError error() const { return error_; }
  bool AtEnd() const { return pos_ == bytes_.size(); }
  void Fail(ReadError e) {
    if (error_ == ReadError::None) error_ = e;
  }

  bool Take(void* out, size_t n) {
    if (error_ != ReadError::None) return false;
    // pos_ never passes the end, so the subtraction cannot wrap, whereas pos_ + n could for a huge
    // n.
    if (n > bytes_.size() - pos_) {
      Fail(ReadError::Truncated);
      return false;
    }
    // An empty string, vector or span may give a null pointer, which memcpy must not get even for
    // 0 bytes.
    if (n > 0) std::memcpy(out, bytes_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  template <class T>
    requires std::is_integral_v<T>
  bool Int(T& v) {
    uint8_t b[sizeof(T)];
    if (!Take(b, sizeof(T))) return false;
    std::make_unsigned_t<T> u = 0;
    // The byte is widened before the shift; as an int it could not be shifted by up to 56 bits for
    // a u64.
    for (size_t i = 0; i < sizeof(T); ++i) u |= static_cast<decltype(u)>(b[i]) << (8 * i);
    v = static_cast<T>(u);
    return true;
  }

  void Get(bool& v) {
    uint8_t b = 0;
    if (!Int(b)) return;
    // One encoding per flag: a byte of 2 is an error, not true.
    if (b > 1) return Fail(ReadError::BadValue);
    v = b == 1;
  }
  void Get(uint8_t& v) { Int(v); }
  void Get(uint32_t& v) { Int(v); }
  void Get(uint64_t& v) { Int(v); }
  void Get(int64_t& v) { Int(v); }
  void Get(double& v) {
    uint64_t u = 0;
    if (!Int(u)) return;
    v = std::bit_cast<double>(u);
    // Any bit pattern makes some double, so NaN and the infinities are refused here.
    if (!std::isfinite(v)) Fail(ReadError::BadValue);
  }
  void Get(std::string& s) {
    uint32_t n = 0;
    if (!Int(n)) return;
    // Checked before resize, so a claimed length of 0xFFFFFFFF costs no allocation.
    if (n > kMaxTextBytes) return Fail(ReadError::Oversize);
    s.resize(n);
    if (!Take(s.data(), n)) return;
    if (!IsValidUtf8(s)) Fail(ReadError::BadText);
  }
  void Get(Bytes& b) {
    uint32_t n = 0;
    if (!Int(n)) return;
    if (n > kMaxDataBytes) return Fail(ReadError::Oversize);
    // Take would find this too, but only after resize had allocated up to 64 KiB for bytes that
    // never came.
    if (n > bytes_.size() - pos_) return Fail(ReadError::Truncated);
    b.resize(n);
    Take(b.data(), n);
  }
  template <class E>
    requires std::is_enum_v<E>
  void Get(E& e) {
    std::underlying_type_t<E> raw{};
    if (!Int(raw)) return;
    // The enum's underlying type is fixed, so casting an unlisted value is well defined and
    // InRange can judge it afterwards.
    e = static_cast<E>(raw);
    if (!InRange(e)) Fail(ReadError::BadValue);
  }
  template <class T>
  void Get(std::vector<T>& items) {
    uint16_t n = 0;
    if (!Int(n)) return;
    if (n > kMaxListItems) return Fail(ReadError::Oversize);
    items.clear();
    // Stops at the first error, so a short packet claiming 256 items does not grow the list to
    // 256.
    for (uint16_t i = 0; i < n && error_ == ReadError::None; ++i) Get(items.emplace_back());
  }
  template <HasFields T>
  void Get(T& record) {
    std::apply([&](auto&... f) { (Get(f), ...); }, record.Fields());
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  ReadError error_ = ReadError::None;
};

void WriteHeader(Writer& w, uint16_t version, uint8_t type, uint32_t requestId) {
  w.Raw(kMagic, sizeof kMagic);
  w.Int(version);
  w.Int(type);
  w.Int(requestId);
}

template <class Variant>
void WritePacketInto(Bytes& out, uint16_t version, uint8_t firstType, uint32_t requestId,
                     const Variant& message) {
  // clear keeps the capacity, so a reused buffer stops reallocating once it has grown enough.
  out.clear();
  Writer w(out);
  // Done is at index 2 of ServerMessage, so its type is 0x40 + 2 = 0x42. Reordering a variant
  // would change the codes on the wire.
  WriteHeader(w, version, static_cast<uint8_t>(firstType + message.index()), requestId);
  std::visit([&w](const auto& m) { w.Put(m); }, message);
}

template <class Variant>
Bytes WritePacket(uint16_t version, uint8_t firstType, uint32_t requestId,
                  const Variant& message) {
  Bytes out;
  out.reserve(64);
  WritePacketInto(out, version, firstType, requestId, message);
  return out;
}

// The index of alternative T in the variant.
template <class T, class Variant, size_t I = 0>
constexpr size_t IndexIn() {
  // A type that is not in the variant runs past its last alternative and fails to compile.
  if constexpr (std::is_same_v<std::variant_alternative_t<I, Variant>, T>) return I;
  else return IndexIn<T, Variant, I + 1>();
}

// Reads the body of alternative I into the variant.
template <class Variant, size_t I>
void ReadAlternative(Reader& r, Variant& out) {
  r.Get(out.template emplace<I>());
}

template <class Variant, size_t... I>
constexpr auto MakeReaders(std::index_sequence<I...>) {
  return std::array<void (*)(Reader&, Variant&), sizeof...(I)>{&ReadAlternative<Variant, I>...};
}

template <class Variant>
ReadResult<Variant> ReadPacket(std::span<const uint8_t> bytes, uint8_t firstType) {
  static constexpr auto kReaders =
      MakeReaders<Variant>(std::make_index_sequence<std::variant_size_v<Variant>>{});
  ReadResult<Variant> result;
  if (bytes.size() > kMaxPacketBytes) {
    result.error = ReadError::Oversize;
    return result;
  }
  Reader r(bytes);
  char magic[4] = {};
  uint16_t version = 0;
  uint8_t type = 0;
  r.Take(magic, sizeof magic);
  // With fewer than four bytes the error stays Truncated; the magic is compared only once it was
  // read whole.
  if (r.error() == ReadError::None && std::memcmp(magic, kMagic, sizeof magic) != 0) {
    result.error = ReadError::BadMagic;
    return result;
  }
  r.Int(version);
  // Stored before the comparison, so a caller told VersionMismatch can name the peer's version.
  result.peerVersion = version;
  if (r.error() == ReadError::None && version != kProtocolVersion) {
    result.error = ReadError::VersionMismatch;
    return result;
  }
  r.Int(type);
  // Read before the type is judged, so an UnknownType result still carries the request id.
  r.Int(result.packet.requestId);
  if (r.error() == ReadError::None) {
    // ClientMessage has 23 alternatives, so types 1 to 23 pass; 0, 24 and the server's codes from
    // 0x40 do not. The first test keeps the index from going negative.
    if (type < firstType || type - firstType >= static_cast<int>(kReaders.size())) {
      result.error = ReadError::UnknownType;
      return result;
    }
    kReaders[type - firstType](r, result.packet.message);
  }
  if (r.error() == ReadError::None && !r.AtEnd()) r.Fail(ReadError::TrailingBytes);
  result.error = r.error();
  return result;
}

}  // namespace

const char* ReadErrorName(ReadError error) {
  switch (error) {
    case ReadError::None: return "none";
    case ReadError::Truncated: return "truncated";
    case ReadError::BadMagic: return "bad magic";
    case ReadError::VersionMismatch: return "protocol version mismatch";
    case ReadError::UnknownType: return "unknown message type";
    case ReadError::Oversize: return "oversize";
    case ReadError::BadText: return "text is not UTF-8";
    case ReadError::BadValue: return "value out of range";
    case ReadError::TrailingBytes: return "trailing bytes";
  }
  // Reached only by a value outside the enum.
  return "unknown";
}

Bytes WriteClientPacket(uint32_t requestId, const ClientMessage& message) {
  return WritePacket(kProtocolVersion, kFirstClientType, requestId, message);
}

Bytes WriteClientPacketForVersion(uint16_t version, uint32_t requestId,
                                  const ClientMessage& message) {
  return WritePacket(version, kFirstClientType, requestId, message);
}

Bytes WriteServerPacket(uint32_t requestId, const ServerMessage& message) {
  return WritePacket(kProtocolVersion, kFirstServerType, requestId, message);
}

void WriteServerPacket(Bytes& out, uint32_t requestId, const ServerMessage& message) {
  WritePacketInto(out, kProtocolVersion, kFirstServerType, requestId, message);
}

void WriteMessageReceived(Bytes& out, std::string_view senderId, bool reliable,
                          std::span<const uint8_t> data, uint32_t seq) {
  // senderId and data must not point into out, whose contents are dropped here before they are
  // copied.
  out.clear();
  // The exact size, for one allocation at most: a 21-byte sender and 1024 data bytes take 11 + 4 +
  // 21 + 1 + 4 + 1024 + 4 = 1069. A field added to MessageReceived must be added here and below
  // too.
  out.reserve(4 + 2 + 1 + 4 + 4 + senderId.size() + 1 + 4 + data.size() + 4);
  Writer w(out);
  WriteHeader(w, kProtocolVersion,
              static_cast<uint8_t>(kFirstServerType + IndexIn<MessageReceived, ServerMessage>()), 0);
  // The fields in MessageReceived's order, as Put writes them.
  w.Int(static_cast<uint32_t>(senderId.size()));
  w.Raw(senderId.data(), senderId.size());
  w.Put(reliable);
  w.Int(static_cast<uint32_t>(data.size()));
  w.Raw(data.data(), data.size());
  w.Put(seq);
}

ReadResult<ClientMessage> ReadClientPacket(std::span<const uint8_t> bytes) {
  return ReadPacket<ClientMessage>(bytes, kFirstClientType);
}

ReadResult<ServerMessage> ReadServerPacket(std::span<const uint8_t> bytes) {
  return ReadPacket<ServerMessage>(bytes, kFirstServerType);
}

bool IsValidUtf8(std::string_view text) {
  // The qualifier matters: unqualified, the name would find this function and recurse without end.
  return protocol::IsValidUtf8(text);
}

size_t PickFrontEnd(std::string_view playerName, size_t count) {
  // Avoids a division by zero; the 0 returned is no valid index then.
  if (count == 0) return 0;
  uint32_t hash = 2166136261u;  // FNV-1a
  for (char c : playerName) {
    // Where char is signed, a byte above 127 would otherwise sign-extend and change the hash
    // between platforms.
    const auto byte = static_cast<unsigned char>(c);
    // Folds only A to Z, so "Anna" and "anna" pick the same front end.
    hash ^= byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
    hash *= 16777619u;
  }
  // The pick depends on count, so changing the length of the list moves players to other front
  // ends.
  return hash % count;
}

}  // namespace twang::protocol::wire
