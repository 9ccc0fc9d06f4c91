#!/usr/bin/python3
"""GStreamer's encoder and decoder on the frames of a raw I420 file, for
bench_video: the same frames our video call codes, with the settings our
encoder uses where GStreamer has them.

usage: gst_video_codec.py FILE WIDTH HEIGHT CODEC BITRATE_BPS

CODEC is VP8 (vp8enc, vp8dec) or H264 (openh264enc, openh264dec). Prints
one JSON line: the CPU seconds (user + system) the pipeline took from
start to end of stream, the frames decoded and the bytes the encoder
made."""
import json
import resource
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

PATH, WIDTH, HEIGHT, CODEC, BITRATE = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), \
    sys.argv[4], int(sys.argv[5])

CODERS = {
    "VP8": (f"vp8enc name=encoder deadline=1 cpu-used=-8 threads=1 end-usage=cbr "
            f"target-bitrate={BITRATE} lag-in-frames=0 keyframe-mode=disabled "
            "static-threshold=1 min-quantizer=2 max-quantizer=56 undershoot=100 "
            "overshoot=15 buffer-initial-size=500 buffer-optimal-size=600 buffer-size=1000 "
            "dropframe-threshold=30 ! vp8dec"),
    "H264": (f"openh264enc name=encoder usage-type=camera complexity=low bitrate={BITRATE} "
             "multi-thread=1 rate-control=bitrate ! h264parse ! openh264dec"),
}


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


Gst.init(None)
pipeline = Gst.parse_launch(
    f"filesrc location={PATH} ! rawvideoparse width={WIDTH} height={HEIGHT} format=i420 "
    f"framerate=15/1 ! {CODERS[CODEC]} ! fakesink name=sink sync=false")
decoded = [0]
encoded = [0]


def count(_pad, _info):
    decoded[0] += 1
    return Gst.PadProbeReturn.OK


def weigh(_pad, info):
    encoded[0] += info.get_buffer().get_size()
    return Gst.PadProbeReturn.OK


pipeline.get_by_name("sink").get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, count)
pipeline.get_by_name("encoder").get_static_pad("src").add_probe(Gst.PadProbeType.BUFFER, weigh)
start = cpu_seconds()
pipeline.set_state(Gst.State.PLAYING)
message = pipeline.get_bus().timed_pop_filtered(
    120 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
used = cpu_seconds() - start
pipeline.set_state(Gst.State.NULL)
if message is None or message.type == Gst.MessageType.ERROR:
    print(json.dumps({"error": message.parse_error()[0].message if message else "timeout"}))
    sys.exit(1)
print(json.dumps({"cpu_s": used, "frames": decoded[0], "bytes": encoded[0]}))
