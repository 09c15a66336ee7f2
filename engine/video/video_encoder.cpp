/*
 * Encodes RGBA frames to a WebM file through FFmpeg's libraries. Open sets up muxer, codec, colour
 * converter and one reused frame; Add converts an image into that frame, sends it to the codec and
 * lets Drain write whatever packets are ready. Finish flushes the codec, completes the file and
 * renames it. Until then all output goes to a ".part" file, which the destructor removes if Finish
 * did not succeed, so the real name appears only with a complete clip.
 */
#include "engine/video/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <system_error>
#include <thread>

namespace twang {

namespace {

std::string AvText(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

}  // namespace

// Owns the library objects. Each pointer starts null and the free calls accept null, so an early
// return from Open can drop a half-built set.
struct VideoEncoder::Av {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  SwsContext* scale = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  bool fileOpen = false;
  bool headerWritten = false;

  ~Av() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    sws_freeContext(scale);
    avcodec_free_context(&codec);
    if (format) {
      // The output must be closed before the format context that holds it is freed. Finish clears
      // fileOpen once it has closed the file itself.
      if (fileOpen) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }
};

VideoEncoder::VideoEncoder(std::filesystem::path file, VideoFormat format)
    : file_(std::move(file)), partial_(PartialOf(file_)), format_(format), av_(std::make_unique<Av>()) {}

// Appends rather than replacing the extension: "clip.webm" becomes "clip.webm.part".
std::filesystem::path VideoEncoder::PartialOf(const std::filesystem::path& file) {
  std::filesystem::path partial = file;
  partial += ".part";
  return partial;
}

VideoEncoder::~VideoEncoder() {
  if (finished_) return;
  // Closes the file first, as some platforms refuse to remove an open one. A removal error is
  // ignored.
  av_.reset();
  std::error_code ec;
  std::filesystem::remove(partial_, ec);
}

Result<std::unique_ptr<VideoEncoder>> VideoEncoder::Open(const std::filesystem::path& file,
                                                         VideoFormat format) {
  // YUV420P stores colour at half the width and height, so both must be even: 1280x720 has 640x360
  // colour planes.
  if (format.width <= 0 || format.height <= 0 || format.width % 2 || format.height % 2 ||
      format.framesPerSecond <= 0)
    return Error{ErrorKind::BadInput, "a video needs an even size and a frame rate"};
  std::unique_ptr<VideoEncoder> enc(new VideoEncoder(file, format));
  Av& av = *enc->av_;
  av_log_set_level(AV_LOG_ERROR);

  const std::string partial = enc->partial_.string();
  // The format is named outright because the ".part" ending would not tell the library which one
  // to use.
  int rc = avformat_alloc_output_context2(&av.format, nullptr, "webm", partial.c_str());
  if (rc < 0 || !av.format) return Error{ErrorKind::Unavailable, "no WebM writer: " + AvText(rc)};

  // VP9 where the library has it; VP8 is older and larger but every WebM player reads it too.
  for (const char* name : {"libvpx-vp9", "libvpx"}) {
    // An encoder that is absent or will not open is no error yet; the next name is tried.
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) continue;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) continue;
    c->width = format.width;
    c->height = format.height;
    // One tick is one frame, so a frame's index serves directly as its timestamp: index 90 at 30
    // fps is 3 s.
    c->time_base = AVRational{1, format.framesPerSecond};
    c->framerate = AVRational{format.framesPerSecond, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // At most two seconds between key frames, 60 frames at 30 fps.
    c->gop_size = format.framesPerSecond * 2;
    // Constant quality: flat shapes on a gradient need few bits, a shower of arrows more. VP8
    // takes the rate as the ceiling of that quality.
    const bool vp9 = codec->id == AV_CODEC_ID_VP9;
    c->bit_rate = vp9 ? 0 : 2'000'000;
    // hardware_concurrency may return 0 when the count is unknown; the clamp makes that 1.
    c->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    // Has to be set before avcodec_open2, which prepares the codec's header data accordingly.
    if (av.format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The clip is made while the match is played again, so the encoder takes its fast path.
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "deadline", "realtime", 0);
    av_dict_set(&opts, "cpu-used", "8", 0);
    av_dict_set(&opts, "row-mt", "1", 0);
    av_dict_set(&opts, "lag-in-frames", "0", 0);
    av_dict_set(&opts, "crf", "34", 0);
    rc = avcodec_open2(c, codec, &opts);
    // The dictionary comes back holding the options this codec did not know, which are not treated
    // as errors, and must be freed on success and failure alike.
    av_dict_free(&opts);
    if (rc < 0) {
      avcodec_free_context(&c);
      continue;
    }
    av.codec = c;
    break;
  }
  if (!av.codec) return Error{ErrorKind::Unavailable, "no VP9 or VP8 encoder could be opened"};

  av.stream = avformat_new_stream(av.format, nullptr);
  if (!av.stream) return Error{ErrorKind::Unavailable, "the WebM writer made no stream"};
  // Only a request: writing the header may choose another time base, which is why Drain rescales.
  av.stream->time_base = av.codec->time_base;
  avcodec_parameters_from_context(av.stream->codecpar, av.codec);

  rc = avio_open(&av.format->pb, partial.c_str(), AVIO_FLAG_WRITE);
  if (rc < 0) return Error{ErrorKind::Io, partial + ": " + AvText(rc)};
  av.fileOpen = true;
  rc = avformat_write_header(av.format, nullptr);
  if (rc < 0) return Error{ErrorKind::Io, partial + ": " + AvText(rc)};
  av.headerWritten = true;

  av.scale = sws_getContext(format.width, format.height, AV_PIX_FMT_RGBA, format.width,
                            format.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                            nullptr);
  av.frame = av_frame_alloc();
  av.packet = av_packet_alloc();
  if (!av.scale || !av.frame || !av.packet) return Error{ErrorKind::Unavailable, "out of memory"};
  av.frame->format = AV_PIX_FMT_YUV420P;
  av.frame->width = format.width;
  av.frame->height = format.height;
  // Allocates from the format, width and height just set, so those must come first.
  rc = av_frame_get_buffer(av.frame, 0);
  if (rc < 0) return Error{ErrorKind::Unavailable, "no frame buffer: " + AvText(rc)};
  return enc;
}

const char* VideoEncoder::CodecName() const {
  return av_->codec && av_->codec->codec_id == AV_CODEC_ID_VP9 ? "vp9" : "vp8";
}

// Numbers must rise but may skip; a gap leaves the earlier frame showing longer.
Status VideoEncoder::Add(const Image& frame, long index) {
  Av& av = *av_;
  if (finished_) return Error{ErrorKind::BadInput, "the video is finished"};
  if (frame.width != format_.width || frame.height != format_.height ||
      frame.rgba.size() != static_cast<size_t>(frame.width) * frame.height * 4)
    return Error{ErrorKind::BadInput, "a frame of another size than the video's"};
  if (index <= lastIndex_) return Error{ErrorKind::BadInput, "frame numbers must rise"};
  // The codec may still hold the previous frame's buffer; this gives the frame a fresh one in that
  // case, so the conversion below does not overwrite it.
  int rc = av_frame_make_writable(av.frame);
  if (rc < 0) return Error{ErrorKind::Unavailable, AvText(rc)};
  const uint8_t* src[1] = {frame.rgba.data()};
  const int stride[1] = {frame.width * 4};
  sws_scale(av.scale, src, stride, 0, frame.height, av.frame->data, av.frame->linesize);
  av.frame->pts = index;
  rc = avcodec_send_frame(av.codec, av.frame);
  if (rc < 0) return Error{ErrorKind::Unavailable, "encoder: " + AvText(rc)};
  lastIndex_ = index;
  ++added_;
  return Drain();
}

// Writes packets until the codec wants more input (EAGAIN) or, after Finish's flush, has no more
// (EOF); both are normal ends. Emptying it after each frame leaves room for the next send.
Status VideoEncoder::Drain() {
  Av& av = *av_;
  for (;;) {
    int rc = avcodec_receive_packet(av.codec, av.packet);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return Ok{};
    if (rc < 0) return Error{ErrorKind::Unavailable, "encoder: " + AvText(rc)};
    // For example, 90 ticks of 1/30 s become 3000 in a stream counting milliseconds.
    av_packet_rescale_ts(av.packet, av.codec->time_base, av.stream->time_base);
    av.packet->stream_index = av.stream->index;
    // Takes over the packet's data and leaves the packet blank for the next receive, so no unref
    // is needed.
    rc = av_interleaved_write_frame(av.format, av.packet);
    if (rc < 0) return Error{ErrorKind::Io, file_.string() + ": " + AvText(rc)};
  }
}

Status VideoEncoder::Finish() {
  if (finished_) return Error{ErrorKind::BadInput, "the video is finished"};
  Av& av = *av_;
  if (added_ == 0) return Error{ErrorKind::BadInput, "no frame was drawn for the video"};
  // A null frame tells the codec that no more will come, so it releases what it still holds; that
  // must be drained before the trailer is written.
  int rc = avcodec_send_frame(av.codec, nullptr);
  if (rc < 0) return Error{ErrorKind::Unavailable, "encoder: " + AvText(rc)};
  if (Status s = Drain(); !s) return s;
  rc = av_write_trailer(av.format);
  if (rc < 0) return Error{ErrorKind::Io, file_.string() + ": " + AvText(rc)};
  rc = avio_closep(&av.format->pb);
  // Cleared before the result is checked, since the handle is gone even when closing reports an
  // error.
  av.fileOpen = false;
  if (rc < 0) return Error{ErrorKind::Io, file_.string() + ": " + AvText(rc)};
  std::error_code ec;
  std::filesystem::rename(partial_, file_, ec);
  if (ec) return Error{ErrorKind::Io, file_.string() + ": " + ec.message()};
  // Set only after the rename, so a failure at any earlier step leaves the partial file to the
  // destructor.
  finished_ = true;
  return Ok{};
}

}  // namespace twang
