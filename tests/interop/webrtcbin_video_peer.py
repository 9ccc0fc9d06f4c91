#!/usr/bin/python3
"""A GStreamer webrtcbin peer with video for the interop tests.

usage: webrtcbin_video_peer.py PORT CODEC

CODEC is VP8 or H264. Speaks to the test on 127.0.0.1:PORT as
webrtcbin_session.py describes. At the first offer it sends a sine in Opus
and SMPTE colour bars (320x240, 15 fps) in CODEC over ICE, DTLS-SRTP and
BUNDLE, with the payload types the offer gives them. It decodes the video it
receives and reports how many frames came, the size and the colours of the
last one (the middle of each quadrant: top left, top right, bottom left,
bottom right), and how many frames showed the test pattern of the module's
media library (red, green, blue and white quadrants) and how many were
black."""
import re
import sys
import threading

from webrtcbin_session import Gst, GstWebRTC, Session

PORT, CODEC = int(sys.argv[1]), sys.argv[2]

pipeline = Gst.Pipeline.new("peer")
webrtc = Gst.ElementFactory.make("webrtcbin", "webrtc")
webrtc.set_property("bundle-policy", GstWebRTC.WebRTCBundlePolicy.MAX_BUNDLE)
pipeline.add(webrtc)

lock = threading.Lock()
seen = {"frames": 0, "width": 0, "height": 0, "quadrants": [], "pattern": 0, "black": 0}

ENCODERS = {
    "VP8": ("vp8enc deadline=1 target-bitrate=300000 keyframe-max-dist=30 ! rtpvp8pay",
            "rtpvp8depay ! vp8dec"),
    "H264": ("openh264enc bitrate=300000 gop-size=30 ! h264parse ! "
             "rtph264pay config-interval=-1 aggregate-mode=zero-latency",
             "rtph264depay ! h264parse ! openh264dec"),
}


def payload_type(offer, codec):
    """The first payload type the offer maps to codec (for H264 one in
    packetization mode 1)."""
    for pt in re.findall(r"a=rtpmap:(\d+) " + codec + r"/", offer, re.IGNORECASE):
        fmtp = re.search(r"a=fmtp:" + pt + r" (.*)", offer)
        if codec != "H264" or (fmtp and "packetization-mode=1" in fmtp.group(1)):
            return int(pt)
    raise ValueError("the offer has no " + codec)


def add_sources(offer):
    audio_pt = payload_type(offer, "opus")
    video_pt = payload_type(offer, CODEC)
    extra = ",packetization-mode=(string)1" if CODEC == "H264" else ""
    sources = [
        "audiotestsrc is-live=true wave=sine freq=1500 volume=0.1 ! audioconvert ! "
        "audioresample ! audio/x-raw,rate=48000,channels=1 ! opusenc bitrate=32000 ! "
        f"rtpopuspay pt={audio_pt} ! application/x-rtp,media=audio,encoding-name=OPUS,"
        f"payload={audio_pt},clock-rate=48000 ! queue",
        "videotestsrc is-live=true pattern=smpte ! "
        "video/x-raw,width=320,height=240,framerate=15/1 ! videoconvert ! "
        f"{ENCODERS[CODEC][0]} pt={video_pt} ! application/x-rtp,media=video,"
        f"encoding-name={CODEC},payload={video_pt},clock-rate=90000{extra} ! queue",
    ]
    for description in sources:  # caps end no description: a queue does
        source = Gst.parse_bin_from_description(description, True)
        pipeline.add(source)
        source.get_static_pad("src").link(webrtc.get_request_pad("sink_%u"))
        source.sync_state_with_parent()


def quadrant_colours(data, width, height):
    colours = []
    for y in (3 * height // 8, 3 * height // 4):
        for x in (width // 4, 3 * width // 4):
            at = (y * width + x) * 3
            colours.append(list(data[at:at + 3]))
    return colours


def near(colour, wanted):
    return all(abs(c - w) <= 48 for c, w in zip(colour, wanted))


def on_sample(sink):
    sample = sink.emit("pull-sample")
    structure = sample.get_caps().get_structure(0)
    width, height = structure.get_value("width"), structure.get_value("height")
    buffer = sample.get_buffer()
    ok, info = buffer.map(Gst.MapFlags.READ)
    if not ok:
        return Gst.FlowReturn.OK
    colours = quadrant_colours(bytes(info.data), width, height)
    buffer.unmap(info)
    pattern = [[255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 255, 255]]
    with lock:
        seen["frames"] += 1
        seen["width"], seen["height"], seen["quadrants"] = width, height, colours
        seen["pattern"] += all(near(c, w) for c, w in zip(colours, pattern))
        seen["black"] += all(near(c, [0, 0, 0]) for c in colours)
    return Gst.FlowReturn.OK


def on_pad_added(_, pad):
    if pad.direction != Gst.PadDirection.SRC:
        return
    media = pad.get_current_caps().get_structure(0).get_string("media")
    if media == "video":
        description = (f"{ENCODERS[CODEC][1]} ! videoconvert ! video/x-raw,format=RGB ! "
                       "appsink name=frames emit-signals=true sync=false")
    else:
        description = "fakesink sync=false"
    sink = Gst.parse_bin_from_description(description, True)
    pipeline.add(sink)
    sink.sync_state_with_parent()
    pad.link(sink.get_static_pad("sink"))
    frames = sink.get_by_name("frames")
    if frames is not None:
        frames.connect("new-sample", on_sample)


def add_sources_once(offer):
    if not webrtc.sinkpads:
        add_sources(offer)


def report():
    with lock:
        return dict(seen)


webrtc.connect("pad-added", on_pad_added)
Session(PORT, pipeline, webrtc, before_offer=add_sources_once, report=report).run()
