// The packets between the game's services client and twang-services: one message per ENet
// packet, each with a fixed header (magic, protocol version, message type, request id) and
// bounded fields. Writers build a packet from a message; readers check every length and value
// and return an error kind for anything malformed, never trusting the bytes they are given.
//
// Layout of every packet, little-endian: "TWSV" | version u16 | type u8 | request id u32 |
// fields. Texts and byte strings are a u32 length then the bytes; lists a u16 count then the
// items. The header keeps this layout in every version, so a peer of another version is told
// which version it reached. Requests carry a request id of the client's choosing; the answer
// to a request carries the same id; events carry 0.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace twang::protocol::wire {

inline constexpr uint16_t kProtocolVersion = 4;
inline constexpr char kMagic[4] = {'T', 'W', 'S', 'V'};
inline constexpr size_t kHeaderBytes = 4 + 2 + 1 + 4;

// ENet channels: ordered reliable traffic (requests, answers, events, reliable relay) and the
// unreliable relay.
inline constexpr uint8_t kChannelReliable = 0;
inline constexpr uint8_t kChannelUnreliable = 1;
inline constexpr size_t kChannelCount = 2;

// Bounds the reader enforces on every packet.
inline constexpr size_t kMaxTextBytes = 1024;       // any text field (valid UTF-8)
inline constexpr size_t kMaxDataBytes = 64 * 1024;  // any byte field (saved-game data)
inline constexpr size_t kMaxListItems = 256;        // any list
inline constexpr size_t kMaxPacketBytes = kHeaderBytes + kMaxDataBytes + 8 * kMaxTextBytes;
// The relay's bound on one room message: the most a server may be set to relay, and what it
// relays unless set lower; it refuses larger ones.
inline constexpr size_t kMaxRoomMessageBytes = 1024;
// The longest event id a counter may have.
inline constexpr size_t kMaxEventIdBytes = 64;

using Bytes = std::vector<uint8_t>;

// Each message lists its fields once; the codec walks them in that order.
#define TWANG_WIRE_FIELDS(...)                                  \
  auto Fields() { return std::tie(__VA_ARGS__); }               \
  auto Fields() const { return std::tie(__VA_ARGS__); }

// --- Shared records ------------------------------------------------------------------------

struct PlayerInfo {
  std::string id;           // 21 characters, beginning with a letter
  std::string displayName;
  TWANG_WIRE_FIELDS(id, displayName)
};

struct InvitationInfo {
  std::string id;
  std::string inviterId;
  std::string inviterName;
  uint32_t variant = 0;
  uint32_t expiresInSeconds = 0;
  TWANG_WIRE_FIELDS(id, inviterId, inviterName, variant, expiresInSeconds)
};

struct SavedGameInfo {
  std::string name;
  uint64_t version = 0;  // 0: opened, never committed
  double playedSeconds = 0;
  std::string description;
  TWANG_WIRE_FIELDS(name, version, playedSeconds, description)
};

struct AchievementInfo {
  std::string id;
  std::string nameEn, nameRu;
  std::string descriptionEn, descriptionRu;
  uint64_t progress = 0;
  uint64_t target = 0;
  bool unlocked = false;
  TWANG_WIRE_FIELDS(id, nameEn, nameRu, descriptionEn, descriptionRu, progress, target, unlocked)
};

struct TopEntry {
  uint32_t rank = 0;  // 1 = first
  PlayerInfo player;
  uint64_t coinsWon = 0;
  TWANG_WIRE_FIELDS(rank, player, coinsWon)
};

// --- Client to server ----------------------------------------------------------------------

// What a SignIn may do with the name: sign in to its account, make a new account, or either
// (a free name makes a new account).
enum class SignInMode : uint8_t { Either = 0, Existing = 1, NewAccount = 2 };
// Signs in or makes an account, as the mode says. Answer: SignedIn or SignInRefused.
struct SignIn {
  std::string name;
  std::string password;
  SignInMode mode = SignInMode::Either;
  TWANG_WIRE_FIELDS(name, password, mode)
};
// Resumes a session by its token (a later run, or a dropped connection coming back). Answer:
// SignedIn or SignInRefused. Within the server's grace a room is kept, no room event is
// repeated, and the reliable traffic held meanwhile follows the SignedIn in order; a waiting
// room request is dropped with the connection.
struct Resume {
  std::string sessionToken;
  // The last reliable room message this client was given (its seq; 0: none): the server sends
  // again what it relayed after that, since a dropped link loses what was on its way.
  uint32_t roomReceived = 0;
  TWANG_WIRE_FIELDS(sessionToken, roomReceived)
};
// Forgets the session on the server. Answer: Done.
struct SignOut {
  TWANG_WIRE_FIELDS()
};
// Room requests. Each ends in one RoomConnected (success or not), or in LeftRoom when the
// player leaves first; progress events may come before.
struct QuickMatch {
  uint32_t variant = 0;
  TWANG_WIRE_FIELDS(variant)
};
struct Invite {
  std::string displayName;  // a player online
  uint32_t variant = 0;
  TWANG_WIRE_FIELDS(displayName, variant)
};
struct AcceptInvitation {
  std::string invitationId;
  TWANG_WIRE_FIELDS(invitationId)
};
// Answer: Done; the inviter gets a failed RoomConnected.
struct DeclineInvitation {
  std::string invitationId;
  TWANG_WIRE_FIELDS(invitationId)
};
// Leaves the room (or the waiting request). Answer: LeftRoom.
struct LeaveRoom {
  TWANG_WIRE_FIELDS()
};
// To the other participants of the sender's room; no answer. Send it on the reliable channel
// when reliable, else on the unreliable one.
struct SendToRoom {
  bool reliable = false;
  Bytes data;
  // Reliable messages are numbered from 1 in each room by their sender, so that those sent
  // again after a drop are relayed once; 0: unnumbered.
  uint32_t seq = 0;
  TWANG_WIRE_FIELDS(reliable, data, seq)
};
struct ListOnline {
  TWANG_WIRE_FIELDS()
};
struct ListInbox {
  TWANG_WIRE_FIELDS()
};
// Saved games. Answer: SavedGameAnswer.
struct OpenSavedGame {
  std::string name;
  TWANG_WIRE_FIELDS(name)
};
struct ReadSavedGame {
  std::string name;
  TWANG_WIRE_FIELDS(name)
};
struct CommitSavedGame {
  std::string name;
  uint64_t baseVersion = 0;  // the version this commit was made from
  std::string description;
  double playedSeconds = 0;
  Bytes data;
  TWANG_WIRE_FIELDS(name, baseVersion, description, playedSeconds, data)
};
struct DeleteSavedGame {
  std::string name;
  TWANG_WIRE_FIELDS(name)
};
// No answer.
struct IncrementEvent {
  std::string eventId;
  uint32_t steps = 1;
  TWANG_WIRE_FIELDS(eventId, steps)
};
struct GetAchievements {
  TWANG_WIRE_FIELDS()
};
struct GetTopList {
  TWANG_WIRE_FIELDS()
};
// The token of the last SignedIn is stored where the next run finds it: the one before it may
// be retired (presented again, it revokes the session). Answer: Done.
struct KeepSession {
  TWANG_WIRE_FIELDS()
};
// A fresh identity statement before the last one expires. Answer: IdentityRenewed.
struct RenewIdentity {
  TWANG_WIRE_FIELDS()
};
// To a relay: takes the player's seat in the room its admission ticket names (first, or again
// after a drop or a move to another relay). Answer: RoomJoined, or Error (NotInRoom) when the
// ticket is refused.
struct JoinRoom {
  std::string roomId;
  std::string ticket;
  // As Resume's: the last numbered room message this client was given.
  uint32_t roomReceived = 0;
  TWANG_WIRE_FIELDS(roomId, ticket, roomReceived)
};
// To a front end: which relay holds the room now (its relay stopped answering). Answer:
// RoomPlaced, or Error (NotFound) when no relay is live.
struct LocateRoom {
  std::string roomId;
  std::string ticket;
  TWANG_WIRE_FIELDS(roomId, ticket)
};

// The log of one of the signed-in player's own ranked matches, as the services keep it, from a
// byte offset on (a log is longer than one packet). Answer: RankedLogPart, or Error (NotFound)
// for a room that is no ranked match of this player's with a result, or whose record is gone.
struct FetchRankedLog {
  std::string roomId;
  uint32_t offset = 0;
  TWANG_WIRE_FIELDS(roomId, offset)
};

// Append only: a message's type code is its place in this list (client codes from 1).
using ClientMessage =
    std::variant<SignIn, Resume, SignOut, QuickMatch, Invite, AcceptInvitation,
                 DeclineInvitation, LeaveRoom, SendToRoom, ListOnline, ListInbox, OpenSavedGame,
                 ReadSavedGame, CommitSavedGame, DeleteSavedGame, IncrementEvent,
                 GetAchievements, GetTopList, KeepSession, RenewIdentity, JoinRoom,
                 LocateRoom, FetchRankedLog>;

// --- Server to client ----------------------------------------------------------------------

struct SignedIn {
  PlayerInfo player;
  // Keep it to resume later (then KeepSession); the password is never needed again. Every
  // resume gives a new one: each token resumes once.
  std::string sessionToken;
  std::string identityToken;  // signed identity statement for the web server
  int64_t identityExpiresAt = 0;
  // The room the player is still part of (empty: none): after a drop, a resume that finds its
  // room gone ends it on the client.
  std::string roomId;
  // How long after its last word from a client the server keeps that player's room: its peer
  // timeout and its grace. The client tries to come back for that long after a drop.
  uint32_t holdSeconds = 0;
  // The last of this player's numbered room messages the server relayed: a resumed client
  // sends again those after it.
  uint32_t roomRelayed = 0;
  TWANG_WIRE_FIELDS(player, sessionToken, identityToken, identityExpiresAt, roomId, holdSeconds,
                    roomRelayed)
};

enum class RefusalKind : uint8_t {
  WrongPassword = 1,
  NameTaken = 2,       // a new account was asked for, or the name differs only in letter case
                       // from another player's
  MalformedName = 3,   // 3-20 visible characters, no control characters
  MalformedPassword = 4,
  RateLimited = 5,     // too many failed attempts; try later
  UnknownSession = 6,  // the token is unknown, signed out or in use elsewhere
  ServerError = 7,
  NoSuchAccount = 8,   // an existing account was asked for and the name has none
  TooManyNewAccounts = 9,  // this address made the most new accounts allowed for now
  SessionInUse = 10,   // the session's owner is connected on another connection; try again
                       // once that one is gone (the stored token stays good)
  Banned = 11,         // an operator barred the account from signing in until `until`
};
struct SignInRefused {
  RefusalKind kind = RefusalKind::ServerError;
  std::string text;   // English detail for the log
  int64_t until = 0;  // Banned: the end of the ban, seconds since 1970; otherwise 0
  TWANG_WIRE_FIELDS(kind, text, until)
};

// The answer to a request that has nothing else to say.
struct Done {
  TWANG_WIRE_FIELDS()
};

enum class ErrorKind : uint8_t {
  BadPacket = 1,        // malformed; the connection is closed after it
  VersionMismatch = 2,  // the text names both versions; the connection is closed after it
  NotSignedIn = 3,
  NotInRoom = 4,
  RateLimited = 5,
  TooLarge = 6,
  NotFound = 7,
  ServerError = 8,
  Busy = 9,             // too many connections from this address
  SessionRevoked = 10,  // a retired token of this session was presented again: signed out,
                        // the password is needed to sign in again
};
struct Error {
  ErrorKind kind = ErrorKind::ServerError;
  std::string text;
  TWANG_WIRE_FIELDS(kind, text)
};

// Room events.
struct RoomSetupProgress {
  uint8_t percent = 0;
  TWANG_WIRE_FIELDS(percent)
};
// Why a room request failed, for the player to be told.
enum class RoomFailure : uint8_t {
  None = 0,
  NotOnline = 1,           // the invited player is not online
  TooManyInvitations = 2,  // the invited player's inbox is full
  InvitationGone = 3,      // accepting: the invitation expired or was withdrawn
  Declined = 4,            // inviting: the invited player declined
  Expired = 5,             // inviting: nobody answered before the invitation expired
};
struct RoomConnected {
  bool success = false;
  std::string roomId;
  std::vector<PlayerInfo> participants;  // the same order on both sides
  std::string selfId;
  std::string receipt;  // signed room receipt (room id, both web ids, time)
  std::string reason;   // why it failed, in English for the log; empty on success
  RoomFailure failure = RoomFailure::None;
  uint32_t maxMessageBytes = 0;  // the largest room message this server relays
  // Set when the room lives on a relay (HOST:PORT) rather than on this server: the client opens
  // a link of its own to it and joins with the ticket (signed by the same key as the receipt).
  std::string relayAddress;
  std::string ticket;
  TWANG_WIRE_FIELDS(success, roomId, participants, selfId, receipt, reason, failure,
                    maxMessageBytes, relayAddress, ticket)
};
struct LeftRoom {
  TWANG_WIRE_FIELDS()
};
struct ParticipantLeft {
  PlayerInfo participant;
  TWANG_WIRE_FIELDS(participant)
};
struct PeersConnected {
  std::vector<std::string> ids;
  TWANG_WIRE_FIELDS(ids)
};
struct PeersDisconnected {
  std::vector<std::string> ids;
  TWANG_WIRE_FIELDS(ids)
};
// A participant's connection dropped: the room waits for it graceSeconds at most, then
// PeersDisconnected follows (or PeerBack, when it comes back in time).
struct PeerAway {
  std::string id;
  uint32_t graceSeconds = 0;
  TWANG_WIRE_FIELDS(id, graceSeconds)
};
struct PeerBack {
  std::string id;
  TWANG_WIRE_FIELDS(id)
};
struct MessageReceived {
  std::string senderId;  // stamped by the server from the sender's session
  bool reliable = false;
  Bytes data;
  // Reliable messages to each player are numbered from 1 in each room: a client applies each
  // once, however often a resume brings it again; 0: unnumbered.
  uint32_t seq = 0;
  TWANG_WIRE_FIELDS(senderId, reliable, data, seq)
};
struct InvitationArrived {
  InvitationInfo invitation;
  TWANG_WIRE_FIELDS(invitation)
};
struct OnlinePlayers {
  std::vector<PlayerInfo> players;  // everyone signed in and connected but the asker
  TWANG_WIRE_FIELDS(players)
};
struct InboxList {
  std::vector<InvitationInfo> invitations;
  TWANG_WIRE_FIELDS(invitations)
};

enum class SavedGameResult : uint8_t { Success = 1, NotFound = 2, Error = 3 };
// Which version a commit left stored when it was made from an older version than the stored one.
enum class ConflictOutcome : uint8_t { None = 0, KeptCommit = 1, KeptStored = 2 };
struct SavedGameAnswer {
  SavedGameResult result = SavedGameResult::Error;
  SavedGameInfo meta;  // the saved game as now stored
  Bytes data;          // read: the stored bytes; otherwise empty
  ConflictOutcome conflict = ConflictOutcome::None;
  TWANG_WIRE_FIELDS(result, meta, data, conflict)
};
struct Achievements {
  std::vector<AchievementInfo> achievements;
  TWANG_WIRE_FIELDS(achievements)
};
struct TopList {
  std::vector<TopEntry> entries;  // best first
  uint32_t selfRank = 0;          // 0: the asker has won no coin yet
  TWANG_WIRE_FIELDS(entries, selfRank)
};

// A ranked match's result, as the services judged it from the room's log, to both players.
struct MatchResult {
  std::string roomId;
  std::string winnerId;   // the winner's player id
  uint32_t winnerScore = 0;
  uint32_t loserScore = 0;
  std::string statement;  // the signed match result for the web server
  TWANG_WIRE_FIELDS(roomId, winnerId, winnerScore, loserScore, statement)
};

struct IdentityRenewed {
  std::string identityToken;
  int64_t identityExpiresAt = 0;
  TWANG_WIRE_FIELDS(identityToken, identityExpiresAt)
};

// A relay took the player into its room. The client sends again its numbered messages after
// roomRelayed; what the player missed follows in order.
struct RoomJoined {
  std::string roomId;
  uint32_t roomRelayed = 0;
  TWANG_WIRE_FIELDS(roomId, roomRelayed)
};
// Where a room lives now, from a front end's list of live relays.
struct RoomPlaced {
  std::string roomId;
  std::string relayAddress;
  TWANG_WIRE_FIELDS(roomId, relayAddress)
};

// A part of a ranked match's log (data: from offset, of total bytes) with the match's signed
// result, whose log hash the whole log must have.
struct RankedLogPart {
  std::string roomId;
  std::string winnerId;
  std::string loserId;
  uint32_t winnerScore = 0;
  uint32_t loserScore = 0;
  std::string statement;
  int64_t finishedAt = 0;
  uint32_t total = 0;
  uint32_t offset = 0;
  Bytes data;
  TWANG_WIRE_FIELDS(roomId, winnerId, loserId, winnerScore, loserScore, statement, finishedAt,
                    total, offset, data)
};

// Append only: server codes from 0x40 in this order.
using ServerMessage =
    std::variant<SignedIn, SignInRefused, Done, Error, RoomSetupProgress, RoomConnected, LeftRoom,
                 ParticipantLeft, PeersConnected, PeersDisconnected, MessageReceived,
                 InvitationArrived, OnlinePlayers, InboxList, SavedGameAnswer, Achievements,
                 TopList, PeerAway, PeerBack, MatchResult, IdentityRenewed, RoomJoined,
                 RoomPlaced, RankedLogPart>;

inline constexpr uint8_t kFirstClientType = 1;
inline constexpr uint8_t kFirstServerType = 0x40;

// --- Reading and writing -------------------------------------------------------------------

enum class ReadError : uint8_t {
  None = 0,
  Truncated,        // shorter than its header or a field claims
  BadMagic,         // not a Twang services packet
  VersionMismatch,  // a Twang services packet of another protocol version (see peerVersion)
  UnknownType,
  Oversize,         // the packet, a text, a byte string or a list is over its bound
  BadText,          // a text is not valid UTF-8
  BadValue,         // an enum, a flag or a number out of its range
  TrailingBytes,    // bytes left over after the last field
};
const char* ReadErrorName(ReadError error);

template <class Message>
struct Packet {
  uint32_t requestId = 0;
  Message message;
};

template <class Message>
struct ReadResult {
  ReadError error = ReadError::None;
  uint16_t peerVersion = 0;  // the version in the header, when it could be read
  Packet<Message> packet;
  bool ok() const { return error == ReadError::None; }
};

Bytes WriteClientPacket(uint32_t requestId, const ClientMessage& message);
Bytes WriteServerPacket(uint32_t requestId, const ServerMessage& message);
// The same into `out` (emptied first), for a sender that reuses one buffer.
void WriteServerPacket(Bytes& out, uint32_t requestId, const ServerMessage& message);
// The packet WriteServerPacket(0, MessageReceived{...}) makes, written straight from the parts:
// the relay's path, which builds no message to encode it.
void WriteMessageReceived(Bytes& out, std::string_view senderId, bool reliable,
                          std::span<const uint8_t> data, uint32_t seq);
ReadResult<ClientMessage> ReadClientPacket(std::span<const uint8_t> bytes);
ReadResult<ServerMessage> ReadServerPacket(std::span<const uint8_t> bytes);

// Writes a packet with another protocol version in its header (tests of the version check).
Bytes WriteClientPacketForVersion(uint16_t version, uint32_t requestId,
                                  const ClientMessage& message);

// Which of `count` front ends a game starts at, by its player name (letter case ignored): the
// same in every run, spread evenly over the list. 0 when count is 0.
size_t PickFrontEnd(std::string_view playerName, size_t count);

// True when the text is well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace twang::protocol::wire
