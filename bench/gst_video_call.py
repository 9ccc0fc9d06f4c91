#!/usr/bin/python3
"""A video call of GStreamer's own for bench_video: two webrtcbin peers in
this process, over ICE on 127.0.0.1 and DTLS-SRTP, each sending the frames
of a raw I420 file (played at 15 fps, over and over) with the coders and
settings of gst_video_codec.py, RTP payloading, and decoding the other's.

usage: gst_video_call.py FILE WIDTH HEIGHT CODEC BITRATE_BPS SETTLE_S WINDOW_S

CODEC is VP8 or H264. Once both peers decode pictures, it waits SETTLE_S,
then prints one JSON line about the next WINDOW_S seconds: the CPU seconds
(user + system) of the process, the seconds, the pictures each side decoded
and the bytes both encoders made."""
import json
import resource
import sys
import threading

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstSdp", "1.0")
gi.require_version("GstVideo", "1.0")
gi.require_version("GstWebRTC", "1.0")
gi.require_version("Nice", "0.1")
from gi.repository import GLib, Gst, GstSdp, GstVideo, GstWebRTC, Nice  # noqa: E402,F401

PATH, WIDTH, HEIGHT, CODEC, BITRATE = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), \
    sys.argv[4], int(sys.argv[5])
SETTLE_S, WINDOW_S = float(sys.argv[6]), float(sys.argv[7])
FRAMERATE = 15
PAYLOAD_TYPE = 96
# Setup, first pictures, settling and the window together take at most this.
DEADLINE_S = 60

# The coders of gst_video_codec.py, with an RTP payloader and depayloader.
CODERS = {
    "VP8": (f"vp8enc name=encoder deadline=1 cpu-used=-8 threads=1 end-usage=cbr "
            f"target-bitrate={BITRATE} lag-in-frames=0 keyframe-mode=disabled "
            "static-threshold=1 min-quantizer=2 max-quantizer=56 undershoot=100 "
            "overshoot=15 buffer-initial-size=500 buffer-optimal-size=600 buffer-size=1000 "
            f"dropframe-threshold=30 ! rtpvp8pay pt={PAYLOAD_TYPE} picture-id-mode=15-bit",
            "rtpvp8depay ! vp8dec"),
    "H264": (f"openh264enc name=encoder usage-type=camera complexity=low bitrate={BITRATE} "
             "multi-thread=1 rate-control=bitrate ! h264parse ! "
             f"rtph264pay pt={PAYLOAD_TYPE} config-interval=-1 aggregate-mode=zero-latency",
             "rtph264depay ! h264parse ! openh264dec"),
}
RTP_CAPS = {
    "VP8": "encoding-name=VP8",
    "H264": "encoding-name=H264,packetization-mode=(string)1",
}


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def read_frames():
    size = WIDTH * HEIGHT * 3 // 2
    with open(PATH, "rb") as file:
        data = file.read()
    return [Gst.Buffer.new_wrapped(data[at:at + size])
            for at in range(0, len(data) - size + 1, size)]


class Peer:
    """One call side: its frames paced at 15 fps into the encoder and
    webrtcbin; what it receives depayloaded, decoded and counted."""

    def __init__(self, name, pipeline, frames):
        self.name, self.pipeline, self.frames = name, pipeline, frames
        self.sent = 0
        self.decoded = 0
        self.encoded_bytes = 0
        self.lock = threading.Lock()
        self.webrtc = Gst.ElementFactory.make("webrtcbin", name)
        self.webrtc.set_property("bundle-policy", GstWebRTC.WebRTCBundlePolicy.MAX_BUNDLE)
        pipeline.add(self.webrtc)
        # ICE on loopback only, over UDP; the agent is kept while the call
        # lasts (the binding's reference must outlive it).
        self.ice = self.webrtc.get_property("ice-agent")
        self.ice.set_property("ice-tcp", False)
        loopback = Nice.Address.new()
        loopback.set_from_string("127.0.0.1")
        self.ice.get_property("agent").add_local_address(loopback)
        self.webrtc.connect("pad-added", self._on_pad_added)
        self._add_source()

    def _add_source(self):
        caps = f"video/x-raw,format=I420,width={WIDTH},height={HEIGHT},framerate={FRAMERATE}/1"
        source = Gst.parse_bin_from_description(
            f"appsrc name=frames is-live=true format=time caps={caps} ! clocksync ! "
            f"{CODERS[CODEC][0]} ! application/x-rtp,media=video,payload={PAYLOAD_TYPE},"
            f"clock-rate=90000,{RTP_CAPS[CODEC]} ! queue", True)
        self.pipeline.add(source)
        source.get_static_pad("src").link(self.webrtc.request_pad_simple("sink_%u"))
        self.encoder = source.get_by_name("encoder")
        self.encoder.get_static_pad("src").add_probe(Gst.PadProbeType.BUFFER, self._weigh)
        source.get_by_name("frames").connect("need-data", self._push_frame)

    def _push_frame(self, appsrc, _length):
        buffer = self.frames[self.sent % len(self.frames)].copy()
        buffer.pts = self.sent * Gst.SECOND // FRAMERATE
        buffer.duration = Gst.SECOND // FRAMERATE
        self.sent += 1
        appsrc.emit("push-buffer", buffer)

    def _weigh(self, _pad, info):
        with self.lock:
            self.encoded_bytes += info.get_buffer().get_size()
        return Gst.PadProbeReturn.OK

    def _count(self, _pad, _info):
        with self.lock:
            self.decoded += 1
        return Gst.PadProbeReturn.OK

    def _on_pad_added(self, _webrtc, pad):
        if pad.direction != Gst.PadDirection.SRC:
            return
        sink = Gst.parse_bin_from_description(
            f"queue ! {CODERS[CODEC][1]} ! fakesink name=sink sync=false", True)
        self.pipeline.add(sink)
        sink.get_by_name("sink").get_static_pad("sink").add_probe(
            Gst.PadProbeType.BUFFER, self._count)
        sink.sync_state_with_parent()
        pad.link(sink.get_static_pad("sink"))

    def ask_key_frame(self):
        """The encoder's next picture is a key frame: the first ones went out
        before the call could carry them, and VP8 here makes no more by
        itself."""
        event = GstVideo.video_event_new_upstream_force_key_unit(
            Gst.CLOCK_TIME_NONE, True, 0)
        self.encoder.get_static_pad("src").send_event(event)

    def counters(self):
        with self.lock:
            return self.decoded, self.encoded_bytes


class Call:
    """Offers from a to b in this process and trickles each side's
    candidates to the other."""

    def __init__(self):
        frames = read_frames()
        self.pipeline = Gst.Pipeline.new("call")
        self.a = Peer("a", self.pipeline, frames)
        self.b = Peer("b", self.pipeline, frames)
        for one, other in ((self.a, self.b), (self.b, self.a)):
            one.webrtc.connect("on-ice-candidate", lambda _, mline, candidate, to=other:
                               to.webrtc.emit("add-ice-candidate", mline, candidate))
        self.loop = GLib.MainLoop()
        self.result = {"error": "timeout"}

    def _offer_once_coded(self):
        """Offers once both encoders coded a picture: webrtcbin describes
        its media by the caps its sink pads saw, which come with the first
        picture."""
        if self.a.counters()[1] == 0 or self.b.counters()[1] == 0:
            return True
        self.a.webrtc.emit("create-offer", None,
                           Gst.Promise.new_with_change_func(self._on_offer, None))
        GLib.timeout_add(100, self._wait_for_connection)
        return False

    def _on_offer(self, promise, _):
        reply = promise.get_reply()  # holds the offer while it is used
        offer = reply.get_value("offer")
        self.a.webrtc.emit("set-local-description", offer, Gst.Promise.new())
        self.b.webrtc.emit("set-remote-description", offer,
                           Gst.Promise.new_with_change_func(self._on_offer_set, None))

    def _on_offer_set(self, _promise, _):
        self.b.webrtc.emit("create-answer", None,
                           Gst.Promise.new_with_change_func(self._on_answer, None))

    def _on_answer(self, promise, _):
        reply = promise.get_reply()  # holds the answer while it is used
        answer = reply.get_value("answer")
        self.b.webrtc.emit("set-local-description", answer, Gst.Promise.new())
        self.a.webrtc.emit("set-remote-description", answer, Gst.Promise.new())

    def _connected(self):
        return all(peer.webrtc.get_property("connection-state") ==
                   GstWebRTC.WebRTCPeerConnectionState.CONNECTED for peer in (self.a, self.b))

    def _wait_for_connection(self):
        if not self._connected():
            return True
        for peer in (self.a, self.b):
            peer.ask_key_frame()
        GLib.timeout_add(100, self._wait_for_pictures)
        return False

    def _wait_for_pictures(self):
        if self.a.counters()[0] == 0 or self.b.counters()[0] == 0:
            return True
        GLib.timeout_add(int(SETTLE_S * 1000), self._open_window)
        return False

    def _open_window(self):
        start = (cpu_seconds(), GLib.get_monotonic_time(), self.a.counters(), self.b.counters())
        GLib.timeout_add(int(WINDOW_S * 1000), self._close_window, start)
        return False

    def _close_window(self, start):
        cpu, began, (a_decoded, a_bytes), (b_decoded, b_bytes) = start
        used = cpu_seconds() - cpu
        seconds = (GLib.get_monotonic_time() - began) / 1e6
        (a_now, a_bytes_now), (b_now, b_bytes_now) = self.a.counters(), self.b.counters()
        self.result = {"cpu_s": used, "seconds": seconds,
                       "frames": [a_now - a_decoded, b_now - b_decoded],
                       "bytes": a_bytes_now - a_bytes + b_bytes_now - b_bytes}
        self.loop.quit()
        return False

    def _on_bus(self, _bus, message):
        if message.type == Gst.MessageType.ERROR:
            error, debug = message.parse_error()
            self.result = {"error": f"{error.message} {debug}"}
            self.loop.quit()

    def run(self):
        bus = self.pipeline.get_bus()
        bus.add_signal_watch()
        bus.connect("message", self._on_bus)
        self.pipeline.set_state(Gst.State.PLAYING)
        GLib.timeout_add(100, self._offer_once_coded)
        GLib.timeout_add_seconds(DEADLINE_S, self.loop.quit)
        self.loop.run()
        self.pipeline.set_state(Gst.State.NULL)
        return self.result


Gst.init(None)
result = Call().run()
print(json.dumps(result))
sys.exit(1 if "error" in result else 0)
