#!/usr/bin/python3
"""Rewrites the PP-OCRv4 mobile ONNX models into a form OpenCV 4.6's DNN
importer loads and runs fast. Every rewrite is exact.

    convert_ocr_models.py SRC_DIR DST_DIR

Loading (both nets):
- Clip nodes with min/max as inputs (opset 11 form) become the attribute
  form, the only one 4.6 parses.
- The recogniser's Shape-driven reshapes are folded into constants at a few
  input sizes; a dimension that moves with the width or the batch becomes
  -1 or 0 (copy), so the one converted net takes any width and any batch.
  The layer norms, the attention's q/k/v split and the squeeze-excite gates
  are rewritten into forms 4.6 broadcasts correctly at any size.

Speed: batch norms and scalar affines folded into the convs, x*1 removed,
swish as a single layer, hard swish as an affine, a clip and a product, and
each 5x5 depthwise conv, and each 3x3 depthwise and 1x1 conv followed by a
hard swish, with that hard swish, as the program's own layers
(Depthwise5x5, Depthwise3x3, Pointwise).

Only Debian's python3-onnx and python3-numpy are used.
"""

import os
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper, shape_inference

DET = "ch_PP-OCRv4_det_infer.onnx"
REC = "ch_PP-OCRv4_rec_infer.onnx"
KEYS = "ppocr_keys_v1.txt"

DET_OUT = "ocr_det.onnx"
REC_OUT = "ocr_rec.onnx"
KEYS_OUT = "ocr_keys.txt"


def constants(graph):
    """Name -> numpy array for Constant nodes and initializers."""
    out = {}
    for init in graph.initializer:
        out[init.name] = numpy_helper.to_array(init)
    for n in graph.node:
        if n.op_type == "Constant":
            out[n.output[0]] = numpy_helper.to_array(n.attribute[0].t)
    return out


def attrs(node):
    return {a.name: helper.get_attribute_value(a) for a in node.attribute}


def drop_identities(graph):
    """Removes x*1 and x+0 nodes. The exporter puts x*1 inside every swish
    (x * sigmoid(x*1)), which hides the pattern from the importer's swish
    fusion and costs a pass over the tensor of its own."""
    const = constants(graph)
    rename = {}
    keep = []
    for n in graph.node:
        if n.op_type in ("Mul", "Div", "Add", "Sub") and len(n.input) == 2 and n.input[1] in const:
            v = const[n.input[1]]
            neutral = 1.0 if n.op_type in ("Mul", "Div") else 0.0
            if v.size == 1 and float(v.reshape(-1)[0]) == neutral:
                rename[n.output[0]] = rename.get(n.input[0], n.input[0])
                continue
        keep.append(n)
    outputs = {o.name for o in graph.output}
    if outputs & set(rename):
        raise RuntimeError("an identity node feeds a graph output")
    for n in keep:
        for i, name in enumerate(n.input):
            if name in rename:
                n.input[i] = rename[name]
    del graph.node[:]
    graph.node.extend(keep)
    _prune(graph)


def _scalar(const, name):
    v = const.get(name)
    return float(v.reshape(-1)[0]) if v is not None and v.size == 1 else None


class _Graph:
    """Producer and consumer maps over a graph, rebuilt after each rewrite."""

    def __init__(self, graph):
        self.graph = graph
        self.const = constants(graph)
        self.producer = {o: n for n in graph.node for o in n.output}
        self.consumers = {}
        for n in graph.node:
            for i in n.input:
                self.consumers.setdefault(i, []).append(n)
        self.outputs = {o.name for o in graph.output}

    def only_user(self, tensor):
        users = self.consumers.get(tensor, [])
        return users[0] if len(users) == 1 and tensor not in self.outputs else None

    def var_and_scalar(self, node):
        """(variable input, scalar) of a binary node with one scalar constant."""
        a, b = node.input
        if _scalar(self.const, b) is not None and a not in self.const:
            return a, _scalar(self.const, b)
        if node.op_type in ("Mul", "Add") and _scalar(self.const, a) is not None and b not in self.const:
            return b, _scalar(self.const, a)
        return None, None

    def new_const(self, name, value, dtype=np.float32):
        # Folding the same conv twice must not reuse a name: the importer
        # would take the first tensor of that name.
        taken = {i.name for i in self.graph.initializer}
        base, k = name, 1
        while name in taken:
            name, k = f"{base}_{k}", k + 1
        self.graph.initializer.append(numpy_helper.from_array(np.asarray(value).astype(dtype), name))
        return name

    def new_int(self, name, values):
        return self.new_const(name, np.array(values), np.int64)

    def remove(self, node):
        self.graph.node.remove(node)


def _conv_params(g, conv):
    w = g.const[conv.input[1]].astype(np.float32)
    b = g.const[conv.input[2]].astype(np.float32) if len(conv.input) > 2 and conv.input[2] else np.zeros(w.shape[0], np.float32)
    return w, b


def _set_conv_params(g, conv, w, b):
    tag = conv.output[0]
    conv.input[1] = g.new_const(tag + "_w", w)
    if len(conv.input) > 2:
        conv.input[2] = g.new_const(tag + "_b", b)
    else:
        conv.input.append(g.new_const(tag + "_b", b))


def _rewrite_once(graph, channels, depthwise_3x3):
    """One exact rewrite that takes work off the nets (OpenCV 4.6 runs each
    of these as a pass of its own, and the detector runs without fusion);
    False when none is left."""
    g = _Graph(graph)
    for n in list(graph.node):
        op = n.op_type
        # Conv -> BatchNormalization: into the conv's weights.
        if op == "BatchNormalization" and n.input[0] in g.producer:
            conv = g.producer[n.input[0]]
            if conv.op_type == "Conv" and g.only_user(conv.output[0]) is n:
                w, b = _conv_params(g, conv)
                gamma, beta, mean, var = (g.const[i].astype(np.float32) for i in n.input[1:5])
                k = gamma / np.sqrt(var + attrs(n).get("epsilon", 1e-5))
                _set_conv_params(g, conv, w * k[:, None, None, None], (b - mean) * k + beta)
                conv.output[0] = n.output[0]
                g.remove(n)
                return True
        # Conv -> x*s or x+s: into the conv's weights.
        if op in ("Mul", "Add", "Sub", "Div"):
            x, v = g.var_and_scalar(n)
            if x is not None and x in g.producer:
                conv = g.producer[x]
                if conv.op_type == "Conv" and g.only_user(x) is n:
                    w, b = _conv_params(g, conv)
                    if op == "Mul":
                        w, b = w * v, b * v
                    elif op == "Div":
                        w, b = w / v, b / v
                    elif op == "Add":
                        b = b + v
                    else:
                        b = b - v
                    _set_conv_params(g, conv, w, b)
                    conv.output[0] = n.output[0]
                    g.remove(n)
                    return True
        # x*s or x+s -> Conv without padding: into that conv (with padding
        # the border would see the shift where it saw zeros).
        if op == "Conv" and not any(attrs(n).get("pads", [0])) and n.input[0] in g.producer:
            pre = g.producer[n.input[0]]
            if pre.op_type in ("Mul", "Add") and g.only_user(pre.output[0]) is n:
                x, v = g.var_and_scalar(pre)
                if x is not None:
                    w, b = _conv_params(g, n)
                    if pre.op_type == "Mul":
                        w = w * v
                    else:
                        b = b + v * w.sum(axis=(1, 2, 3))
                    _set_conv_params(g, n, w, b)
                    n.input[0] = x
                    g.remove(pre)
                    return True
        # x * clip(x + 3, 0, 6) / 6 -> x * clip(x / 6 + 1/2, 0, 1).
        if op == "Add" and _scalar(g.const, n.input[1]) == 3.0 and n.input[0] in channels:
            x = n.input[0]
            clip = g.only_user(n.output[0])
            if clip is not None and clip.op_type == "Clip" and _clip_range(g, clip) == (0.0, 6.0):
                mul = g.only_user(clip.output[0])
                if mul is not None and mul.op_type == "Mul" and set(mul.input) == {x, clip.output[0]}:
                    div = g.only_user(mul.output[0])
                    if div is not None and div.op_type == "Div" and _scalar(g.const, div.input[1]) == 6.0:
                        conv = g.producer.get(x)
                        taken = _is_depthwise(g, conv) == 5 or _is_pointwise(g, conv) \
                            or (depthwise_3x3 and _is_depthwise(g, conv) == 3)
                        if taken and len(g.consumers[x]) == 2 \
                                and x not in g.outputs:
                            # Taken into the depthwise or the 1x1 layer below.
                            nodes = [helper.make_node("HardSwish", [x], list(div.output), name=div.name)]
                        else:
                            nodes = _hard_swish(g, x, div.output[0], channels[x])
                        at = list(graph.node).index(n)
                        for i, node in enumerate(nodes):
                            graph.node.insert(at + i, node)
                        for m in (n, clip, mul, div):
                            g.remove(m)
                        return True
        # x * sigmoid(x) -> Swish.
        if op == "Sigmoid":
            x = n.input[0]
            mul = g.only_user(n.output[0])
            if mul is not None and mul.op_type == "Mul" and set(mul.input) == {x, n.output[0]}:
                node = helper.make_node("Swish", [x], list(mul.output), name=mul.name)
                graph.node.insert(list(graph.node).index(n), node)
                g.remove(n)
                g.remove(mul)
                return True
    return False


def _hard_swish(g, x, y, c):
    """Hard swish as an affine, a clip and a product, three vectorised
    passes of OpenCV 4.6. Its own HardSwish layer, on its own or fused into
    the conv before it, took longer on the nets' real activations, and a
    depthwise conv with it fused leaves its fast 3x3 path."""
    gate = y + "_gate"
    ins = [x] + [g.new_const(gate + suffix, np.full(c, v, np.float32))
                 for suffix, v in (("_s", 1.0 / 6.0), ("_t", 0.5), ("_m", 0.0), ("_v", 1.0))]
    return [helper.make_node("BatchNormalization", ins, [gate + "_a"], name=gate + "_a", epsilon=0.0),
            helper.make_node("Clip", [gate + "_a"], [gate], name=gate, min=0.0, max=1.0),
            helper.make_node("Mul", [x, gate], [y], name=y)]


def _clip_range(g, clip):
    a = attrs(clip)
    if len(clip.input) >= 3:
        return _scalar(g.const, clip.input[1]), _scalar(g.const, clip.input[2])
    return a.get("min"), a.get("max")


def _channels(model):
    """Channel count of every 4-D tensor whose count is known."""
    inferred = shape_inference.infer_shapes(model)
    channels = {}
    for vi in inferred.graph.value_info:
        dims = vi.type.tensor_type.shape.dim
        if len(dims) == 4 and dims[1].dim_value:
            channels[vi.name] = dims[1].dim_value
    return channels


def _merge_affines(graph, channels):
    """x*s + t left before a padded conv: one per-channel BatchNormalization,
    one pass instead of two."""
    g = _Graph(graph)
    for n in list(graph.node):
        if n.op_type != "Mul":
            continue
        x, s = g.var_and_scalar(n)
        add = g.only_user(n.output[0])
        if x is None or add is None or add.op_type != "Add" or x not in channels:
            continue
        _, t = g.var_and_scalar(add)
        if t is None:
            continue
        c = channels[x]
        tag = add.output[0]
        ins = [x] + [g.new_const(tag + suffix, np.full(c, v, np.float32))
                     for suffix, v in (("_s", s), ("_t", t), ("_m", 0.0), ("_v", 1.0))]
        node = helper.make_node("BatchNormalization", ins, list(add.output), name=add.name, epsilon=0.0)
        graph.node.insert(list(graph.node).index(n), node)
        g.remove(n)
        g.remove(add)


def _is_depthwise(g, n):
    """Kernel size (3 or 5) of a depthwise conv the module's layers take, else 0."""
    if n is None or n.op_type != "Conv" or n.input[1] not in g.const:
        return 0
    a = attrs(n)
    w = g.const[n.input[1]]
    k = w.shape[2] if w.ndim == 4 else 0
    ok = (k in (3, 5) and w.shape[1:] == (1, k, k) and a.get("group", 1) == w.shape[0]
          and a.get("pads") == [k // 2] * 4 and all(d == 1 for d in a.get("dilations", [1, 1]))
          and all(s in (1, 2) for s in a.get("strides", [1, 1])))
    return k if ok else 0


def _is_pointwise(g, n):
    if n is None or n.op_type != "Conv" or n.input[1] not in g.const:
        return False
    a = attrs(n)
    w = g.const[n.input[1]]
    return (w.ndim == 4 and w.shape[2:] == (1, 1) and a.get("group", 1) == 1
            and not any(a.get("pads", [0])) and all(d == 1 for d in a.get("dilations", [1, 1]))
            and all(s == 1 for s in a.get("strides", [1, 1])))


def _pointwise(graph):
    """A 1x1 conv with the hard swish after it becomes a node of the
    module's own layer type Pointwise (src/recognition/ocr_ai): a faster
    product than OpenCV 4.6's on these shapes, with the activation done
    in registers instead of three passes."""
    g = _Graph(graph)
    for n in list(graph.node):
        if not _is_pointwise(g, n):
            continue
        act = g.only_user(n.output[0])
        if act is None or act.op_type != "HardSwish":
            continue
        w, b = _conv_params(g, n)
        tag = n.output[0]
        ins = [n.input[0], g.new_const(tag + "_w", w), g.new_const(tag + "_b", b)]
        node = helper.make_node("Pointwise", ins, list(act.output), name=n.name, hard_swish=1)
        graph.node.insert(list(graph.node).index(n), node)
        g.remove(n)
        g.remove(act)


def _depthwise(graph, with_3x3):
    """Each 5x5 depthwise conv with padding 2, with the hard swish after it,
    and each 3x3 one followed by a hard swish becomes a node of the module's
    own OpenCV layer types Depthwise5x5 / Depthwise3x3
    (src/recognition/ocr_ai): OpenCV 4.6 runs a 5x5 conv tens of times
    slower per multiply than a 3x3 one, and a hard swish after either as
    three passes of its own. A 3x3 conv without one stays on OpenCV's fast
    3x3 path, and so do the detector's (with_3x3 false): on its large planes
    that path with the three passes took less time."""
    g = _Graph(graph)
    for n in list(graph.node):
        k = _is_depthwise(g, n)
        if not k:
            continue
        tag = n.output[0]
        act = g.only_user(tag)
        swish = act is not None and act.op_type == "HardSwish"
        if k == 3 and not (swish and with_3x3):
            continue
        w, b = _conv_params(g, n)
        strides = attrs(n).get("strides", [1, 1])
        out = list(n.output)
        if swish:
            out = list(act.output)
            g.remove(act)
        ins = [n.input[0], g.new_const(tag + "_w", w), g.new_const(tag + "_b", b)]
        node = helper.make_node(f"Depthwise{k}x{k}", ins, out, name=n.name, stride_h=int(strides[0]),
                                stride_w=int(strides[1]), hard_swish=int(swish))
        graph.node.insert(list(graph.node).index(n), node)
        g.remove(n)


def simplify(model, depthwise_3x3=False):
    """Exact rewrites that leave OpenCV fewer, fused layers to run. The
    swish nodes are an OpenCV layer type (Swish is no ONNX op), so shape
    inference must be done before this."""
    channels = _channels(model)
    graph = model.graph
    drop_identities(graph)
    while _rewrite_once(graph, channels, depthwise_3x3):
        pass
    _merge_affines(graph, channels)
    _depthwise(graph, depthwise_3x3)
    _pointwise(graph)
    _prune(graph)


def convert_det(src, dst):
    model = onnx.load(src)
    graph = model.graph
    simplify(model)
    # A concrete input for the importer, whose shapes at load time decide
    # whether a sum of two tensors is elementwise; the net follows the blob.
    dims = graph.input[0].type.tensor_type.shape.dim
    for d, v in zip(dims, (1, 3, 640, 640)):
        d.dim_value = v
    const = constants(graph)
    for n in graph.node:
        if n.op_type != "Clip" or len(n.input) == 1:
            continue
        lo = float(const[n.input[1]]) if len(n.input) > 1 and n.input[1] else float("-inf")
        hi = float(const[n.input[2]]) if len(n.input) > 2 and n.input[2] else float("inf")
        del n.input[1:]
        n.attribute.extend([helper.make_attribute("min", lo), helper.make_attribute("max", hi)])
    onnx.save(model, dst)


# A tiny evaluator for the integer shape arithmetic between Shape and Reshape.
def _eval(node, ins):
    a = attrs(node)
    op = node.op_type
    if op == "Cast":
        return ins[0].astype(onnx.mapping.TENSOR_TYPE_TO_NP_TYPE[a["to"]])
    if op == "Slice":
        if len(ins) > 1:
            starts, ends = ins[1], ins[2]
            axes = ins[3] if len(ins) > 3 else list(range(len(starts)))
        else:
            starts, ends, axes = a["starts"], a["ends"], a.get("axes", list(range(len(a["starts"]))))
        sl = [slice(None)] * ins[0].ndim
        for s, e, ax in zip(starts, ends, axes):
            sl[int(ax)] = slice(int(s), int(min(e, 2**62)))
        return ins[0][tuple(sl)]
    if op == "Concat":
        return np.concatenate([np.atleast_1d(x) for x in ins], axis=a["axis"])
    if op == "Gather":
        return np.take(ins[0], ins[1], axis=a.get("axis", 0))
    if op == "Unsqueeze":
        out = ins[0]
        for ax in sorted(a["axes"]):
            out = np.expand_dims(out, ax)
        return out
    if op == "Squeeze":
        return np.squeeze(ins[0], axis=tuple(a["axes"])) if "axes" in a else np.squeeze(ins[0])
    if op in ("Mul", "Add", "Sub", "Div"):
        f = {"Mul": np.multiply, "Add": np.add, "Sub": np.subtract, "Div": np.floor_divide}[op]
        return f(ins[0], ins[1]).astype(ins[0].dtype)
    return None


def _inferred_shapes(model):
    """The model with shapes inferred, and the fully known shapes by tensor name."""
    m = shape_inference.infer_shapes(model)
    shapes = {}
    for vi in list(m.graph.value_info) + list(m.graph.input) + list(m.graph.output):
        dims = [d.dim_value for d in vi.type.tensor_type.shape.dim]
        if dims and all(dims):
            shapes[vi.name] = dims
    return m, shapes


def _fold_once(model):
    """Values of tensors computed from Shape nodes whose input shape is known."""
    m, shapes = _inferred_shapes(model)
    known = constants(m.graph)
    folded = {}
    for n in m.graph.node:
        if n.op_type == "Shape":
            if n.input[0] in shapes:
                folded[n.output[0]] = known[n.output[0]] = np.array(shapes[n.input[0]], dtype=np.int64)
            continue
        if n.op_type == "Constant" or not n.input or not all(i in known for i in n.input):
            continue
        value = _eval(n, [known[i] for i in n.input])
        if value is not None:
            folded[n.output[0]] = known[n.output[0]] = value
    return folded


def _set_reshape_shape(graph, node, shape):
    cname = node.output[0] + "_shape"
    graph.node.append(helper.make_node("Constant", [], [cname], value=numpy_helper.from_array(shape, cname)))
    node.input[1] = cname


def _toposort(graph):
    ready = {i.name for i in graph.input} | {i.name for i in graph.initializer} | {""}
    pending, ordered = list(graph.node), []
    while pending:
        rest = []
        for n in pending:
            if all(i in ready for i in n.input):
                ordered.append(n)
                ready.update(n.output)
            else:
                rest.append(n)
        if len(rest) == len(pending):
            raise RuntimeError("graph has a cycle or a missing input")
        pending = rest
    del graph.node[:]
    graph.node.extend(ordered)


def _with_input(model, batch, width):
    m = onnx.ModelProto()
    m.CopyFrom(model)
    dims = m.graph.input[0].type.tensor_type.shape.dim
    dims[0].dim_value = batch
    dims[3].dim_value = width
    return m


def fold_shapes(model, batch, width):
    """Concrete target of every Reshape and the shape of every tensor, for
    one input size.

    Shape inference stops at the first Reshape whose target it cannot see,
    so fold, substitute and infer again until every Reshape is constant."""
    m = _with_input(model, batch, width)
    targets = {}
    while True:
        folded = _fold_once(m)
        const = constants(m.graph)
        progress = False
        for n in list(m.graph.node):
            if n.op_type == "Reshape" and n.output[0] not in targets:
                if n.input[1] in folded or n.input[1] in const:
                    value = folded.get(n.input[1], const.get(n.input[1])).astype(np.int64)
                    targets[n.output[0]] = value
                    _set_reshape_shape(m.graph, n, value)
                    progress = True
        _toposort(m.graph)
        if not progress:
            break
    missing = [n.output[0] for n in m.graph.node if n.op_type == "Reshape" and n.output[0] not in targets]
    if missing:
        raise RuntimeError(f"could not fold the targets of {missing}")
    return targets, _inferred_shapes(m)[1]


# Input sizes the shapes are folded at: a base, another width, another batch.
# A dimension that moves between them depends on the width or the batch.
_CONFIGS = [(1, 320), (1, 640), (2, 320)]


def _generic_shape(name, outs, ins):
    """One Reshape target valid for every input size: fixed dims as numbers,
    a dim equal to the input's at the same index as 0 (copy), one moving
    dim as -1."""
    shape = []
    for i in range(len(outs[0])):
        values = {int(o[i]) for o in outs}
        if len(values) == 1:
            shape.append(values.pop())
        elif all(i < len(x) and int(x[i]) == int(o[i]) for x, o in zip(ins, outs)):
            shape.append(0)
        else:
            shape.append(-1)
    if shape.count(-1) > 1:
        raise RuntimeError(f"{name}: more than one size-dependent dimension")
    return np.array(shape, dtype=np.int64)


def convert_rec(src, dst):
    model = onnx.load(src)
    drop_identities(model.graph)
    folds = [fold_shapes(model, b, w) for b, w in _CONFIGS]
    shapes = [s for _, s in folds]

    def shapes_of(tensor):
        try:
            return [s[tensor] for s in shapes]
        except KeyError:
            raise RuntimeError(f"shape of {tensor} unknown") from None

    graph = model.graph
    const = constants(graph)
    producer = {o: n for n in graph.node for o in n.output}
    consumers = {}
    for n in graph.node:
        for i in n.input:
            consumers.setdefault(i, []).append(n)

    # Constants become initializers: only for those does the importer put a
    # bias on the right axis of a 3-D tensor.
    nodes = [n for n in graph.node if n.op_type != "Constant"]
    for name, value in const.items():
        if name not in {i.name for i in graph.initializer}:
            graph.initializer.append(numpy_helper.from_array(value, name))
    del graph.node[:]
    graph.node.extend(nodes)

    def add_init(name, value):
        graph.initializer.append(numpy_helper.from_array(value, name))
        return name

    def reshape(node_name, src_tensor, dst_tensor, target):
        cname = add_init(dst_tensor + "_shape", target)
        return helper.make_node("Reshape", [src_tensor, cname], [dst_tensor], name=node_name)

    out = []
    dropped = set()
    for n in nodes:
        if id(n) in dropped:
            continue
        op = n.op_type
        if op == "Reshape":
            target = _generic_shape(n.name, [f[0][n.output[0]] for f in folds], shapes_of(n.input[0]))
            out.append(reshape(n.name, n.input[0], n.output[0], target))
        elif op == "ReduceMean":
            # Imported as a reduction plus a reshape fixed at load time; a
            # product with a C x C matrix of 1/C follows the input instead,
            # and gives the mean already spread over the features, so the
            # layer norm's Sub and Div see equal shapes (4.6 broadcasts a
            # (N,T,1) operand only at batch 1).
            a = attrs(n)
            if a.get("axes") != [-1] or a.get("keepdims", 1) != 1:
                raise RuntimeError(f"{n.name}: unexpected ReduceMean")
            c = shapes_of(n.input[0])[0][-1]
            w = add_init(n.output[0] + "_avg", np.full((c, c), 1.0 / c, np.float32))
            out.append(helper.make_node("MatMul", [n.input[0], w], list(n.output), name=n.name))
        elif op == "Mul" and n.input[1] in const and const[n.input[1]].ndim == 1 \
                and const[n.input[1]].size > 1 and len(shapes_of(n.input[0])[0]) == 3:
            # A per-feature scale on (batch, time, feature) would land on the
            # time axis; a diagonal product keeps it on the features.
            d = add_init(n.input[1] + "_diag", np.diag(const[n.input[1]]).astype(np.float32))
            out.append(helper.make_node("MatMul", [n.input[0], d], list(n.output), name=n.name))
        elif op == "Mul" and _is_channel_gate(n, const, shapes_of):
            # Squeeze-excite: x (N,C,H,W) times a gate (N,C,1,1). 4.6 scales
            # by the gate only at batch 1, so fold the batch into channels.
            c = shapes_of(n.input[0])[0][1]
            x, g, y = n.input[0], n.input[1], n.output[0]
            out.append(reshape(n.name + "_x", x, x + "_nc", np.array([1, -1, 0, 0], np.int64)))
            out.append(reshape(n.name + "_g", g, g + "_nc", np.array([1, -1, 1, 1], np.int64)))
            out.append(helper.make_node("Mul", [x + "_nc", g + "_nc"], [y + "_nc"], name=n.name))
            out.append(reshape(n.name + "_y", y + "_nc", y, np.array([-1, c, 0, 0], np.int64)))
        elif op == "Transpose" and _is_qkv_split(n, consumers):
            out.extend(_split_before_transpose(n, consumers, shapes_of, add_init, dropped))
        elif op in ("Squeeze", "Unsqueeze", "Flatten"):
            target = _generic_shape(n.name, shapes_of(n.output[0]), shapes_of(n.input[0]))
            out.append(reshape(n.name, n.input[0], n.output[0], target))
        else:
            out.append(n)
    del graph.node[:]
    graph.node.extend(out)
    _toposort(graph)
    _prune(graph)
    # The importer wants a concrete input; the net itself follows the blob.
    dims = graph.input[0].type.tensor_type.shape.dim
    dims[0].dim_value, dims[3].dim_value = _CONFIGS[0]
    for d in graph.output[0].type.tensor_type.shape.dim:
        d.ClearField("dim_param")
    onnx.checker.check_model(model)
    simplify(model, depthwise_3x3=True)
    _head_as_pointwise(graph)
    _prune(graph)
    onnx.save(model, dst)


def _head_as_pointwise(graph):
    """The recogniser's head, (N, C, 1, T) squeezed, transposed to (N, T, C)
    and multiplied by a C x classes matrix plus a bias, becomes a Pointwise
    node on the (N, C, 1, T) tensor itself that writes (N, T, classes):
    OpenCV 4.6 runs the product at a fraction of the CPU's peak."""
    g = _Graph(graph)
    for mm in list(graph.node):
        if mm.op_type != "MatMul" or mm.input[1] not in g.const or g.const[mm.input[1]].ndim != 2:
            continue
        tr = g.producer.get(mm.input[0])
        if tr is None or tr.op_type != "Transpose" or attrs(tr).get("perm") != [0, 2, 1] \
                or g.only_user(tr.output[0]) is not mm:
            continue
        sq = g.producer.get(tr.input[0])
        if sq is None or sq.op_type != "Reshape" or g.only_user(sq.output[0]) is not tr:
            continue
        add = g.only_user(mm.output[0])
        if add is None or add.op_type != "Add" or add.input[1] not in g.const or g.const[add.input[1]].ndim != 1:
            continue
        w = g.const[mm.input[1]].astype(np.float32)
        c, classes = w.shape
        tag = add.output[0]
        ins = [sq.input[0], g.new_const(tag + "_w", w.T.reshape(classes, c, 1, 1).copy()),
               g.new_const(tag + "_b", g.const[add.input[1]].astype(np.float32))]
        nodes = [helper.make_node("Pointwise", ins, list(add.output), name=tag, hard_swish=0, channels_last=1)]
        at = list(graph.node).index(mm)
        for m in (sq, tr, mm, add):
            g.remove(m)
        for i, node in enumerate(nodes):
            graph.node.insert(at - 2 + i, node)
        return True
    return False


def _is_channel_gate(node, const, shapes_of):
    if node.input[0] in const or node.input[1] in const:
        return False
    xs, gs = shapes_of(node.input[0]), shapes_of(node.input[1])
    return all(len(x) == 4 and len(g) == 4 and g[:2] == x[:2] and g[2:] == [1, 1] and x[2:] != [1, 1]
               for x, g in zip(xs, gs))


def _is_qkv_split(node, consumers):
    """Transpose whose every consumer is a one-index Slice on axis 0
    followed by a Squeeze of that axis (the attention's q, k, v)."""
    users = consumers.get(node.output[0], [])
    if not users:
        return False
    for s in users:
        a = attrs(s)
        if s.op_type != "Slice" or a.get("axes") != [0] or a["ends"][0] - a["starts"][0] != 1:
            return False
        sq = consumers.get(s.output[0], [])
        if len(sq) != 1 or sq[0].op_type != "Squeeze" or attrs(sq[0]).get("axes") != [0]:
            return False
    return True


def _split_before_transpose(node, consumers, shapes_of, add_init, dropped):
    """Transpose(perm) -> Slice(axis 0, i) -> Squeeze(0) becomes
    Slice(axis perm[0], i) -> Reshape without that axis -> Transpose, so no
    reshape has to name the batch and the width at once."""
    perm = attrs(node)["perm"]
    k = perm[0]
    src = node.input[0]
    in_shapes = shapes_of(src)
    rank = len(perm)
    rest = [p for p in perm[1:]]
    new_perm = [p - (p > k) for p in rest]
    out = []
    for s in consumers[node.output[0]]:
        sq = consumers[s.output[0]][0]
        dropped.update({id(s), id(sq)})
        start = attrs(s)["starts"][0]
        sliced = s.output[0] + "_pre"
        out.append(helper.make_node("Slice", [src], [sliced], name=s.name,
                                    axes=[k], starts=[start], ends=[start + 1]))
        # Dims before k are copied, the ones after must be fixed.
        after = {tuple(x[k + 1:]) for x in in_shapes}
        if len(after) != 1:
            raise RuntimeError(f"{node.name}: size-dependent dims after the split axis")
        target = np.array([0] * k + list(after.pop()), dtype=np.int64)
        squeezed = s.output[0] + "_sq"
        cname = add_init(squeezed + "_shape", target)
        out.append(helper.make_node("Reshape", [sliced, cname], [squeezed], name=sq.name))
        out.append(helper.make_node("Transpose", [squeezed], list(sq.output), name=sq.name + "_t",
                                    perm=new_perm))
    assert len(new_perm) == rank - 1
    return out


def _prune(graph):
    needed = {o.name for o in graph.output}
    keep = []
    for n in reversed(list(graph.node)):
        if any(o in needed for o in n.output):
            keep.append(n)
            needed.update(i for i in n.input if i)
    keep.reverse()
    del graph.node[:]
    graph.node.extend(keep)
    used = [i for i in graph.initializer if i.name in needed]
    del graph.initializer[:]
    graph.initializer.extend(used)


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    src, dst = sys.argv[1], sys.argv[2]
    os.makedirs(dst, exist_ok=True)
    convert_det(os.path.join(src, DET), os.path.join(dst, DET_OUT))
    convert_rec(os.path.join(src, REC), os.path.join(dst, REC_OUT))
    with open(os.path.join(src, KEYS), encoding="utf-8") as f, \
            open(os.path.join(dst, KEYS_OUT), "w", encoding="utf-8") as g:
        g.write(f.read())
    return 0


if __name__ == "__main__":
    sys.exit(main())
