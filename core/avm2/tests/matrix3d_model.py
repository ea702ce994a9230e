#!/usr/bin/python3
"""Rows of matrix3d_test.cpp, computed with numpy: float32 storage and
products, float64 steps in the order the Matrix3D natives take them.

Run: /usr/bin/python3 core/avm2/tests/matrix3d_model.py
"""
import math
import numpy as np

f32 = np.float32


def hexf(v):
    v = float(v)
    if math.isnan(v):
        return "NAN"
    if math.isinf(v):
        return "INFINITY" if v > 0 else "-INFINITY"
    return v.hex()


def mul(a, b):
    """a x b in float32, each sum accumulated from 0 in k order."""
    out = np.zeros(16, dtype=np.float32)
    for j in range(4):
        for r in range(4):
            s = f32(0)
            for k in range(4):
                s = f32(s + f32(a[4 * k + r] * b[4 * j + k]))
            out[4 * j + r] = s
    return out


def identity():
    m = np.zeros(16, dtype=np.float32)
    m[0] = m[5] = m[10] = m[15] = 1
    return m


def rotation(deg, ax, ay, az, px, py, pz):
    th = deg * math.pi / 180.0
    s, c = math.sin(th), math.cos(th)
    t = 1 - c
    x, y, z = ax, ay, az
    x2, y2, z2 = x * x, y * y, z * z
    l2 = x2 + y2 + z2
    if l2 != 0:
        l = math.sqrt(l2)
        x, y, z = x / l, y / l, z / l
        x2, y2, z2 = x2 / l2, y2 / l2, z2 / l2
    r = identity()
    r[0] = x2 + c * (y2 + z2)
    r[1] = t * x * y + s * z
    r[2] = t * x * z - s * y
    r[4] = t * x * y - s * z
    r[5] = y2 + c * (x2 + z2)
    r[6] = s * x + t * y * z
    r[8] = s * y + t * x * z
    r[9] = t * y * z - s * x
    r[10] = z2 + c * (x2 + y2)
    r[12] = t * (px * (y2 + z2) - x * (y * py + z * pz)) + s * (z * py - y * pz)
    r[13] = t * (py * (x2 + z2) - y * (x * px + z * pz)) + s * (x * pz - z * px)
    r[14] = t * (pz * (x2 + y2) - z * (x * px + y * py)) + s * (px * y - x * py)
    return r


def decompose(raw, style):
    m = [float(v) for v in raw]
    sx = math.sqrt(m[0] ** 2 + m[1] ** 2 + m[2] ** 2)
    sy = math.sqrt(m[4] ** 2 + m[5] ** 2 + m[6] ** 2)
    sz = math.sqrt(m[8] ** 2 + m[9] ** 2 + m[10] ** 2)
    det = m[0] * (m[5] * m[10] - m[9] * m[6]) - m[1] * (m[4] * m[10] - m[6] * m[8]) + m[2] * (m[9] * m[4] - m[8] * m[5])
    if det < 0:
        sz = -sz
    r00, r10, r20 = m[0] / sx, m[1] / sx, m[2] / sx
    r01, r11, r21 = m[4] / sy, m[5] / sy, m[6] / sy
    r02, r12, r22 = m[8] / sz, m[9] / sz, m[10] / sz
    if style == "eulerAngles":
        ry = math.asin(-r20)
        if r20 != 1 and r20 != -1:
            rot = (math.atan2(r21, r22), ry, math.atan2(r10, r00), 0.0)
        else:
            rot = (math.atan2(r01, r11), ry, 0.0, 0.0)
    elif style == "axisAngle":
        tr = (r00 + r11) + r22
        angle = math.acos((tr - 1) * 0.5)
        ax, ay, az = r21 - r12, r02 - r20, r10 - r01
        l2 = ax * ax + ay * ay + az * az
        if l2 != 0:
            l = math.sqrt(l2)
            ax, ay, az = ax / l, ay / l, az / l
        rot = (ax, ay, az, angle)
    else:
        tr = (r00 + r11) + r22
        if tr > 0:
            s = math.sqrt(tr + 1) * 0.5
            rot = ((r21 - r12) / (4 * s), (r02 - r20) / (4 * s), (r10 - r01) / (4 * s), s)
        elif r00 > r11 and r00 > r22:
            s = math.sqrt(((r00 + 1) - r11) - r22) * 0.5
            rot = (s, (r01 + r10) / (4 * s), (r02 + r20) / (4 * s), (r21 - r12) / (4 * s))
        elif r11 > r22:
            s = math.sqrt(((1 + r11) - r00) - r22) * 0.5
            rot = ((r10 + r01) / (4 * s), s, (r21 + r12) / (4 * s), (r02 - r20) / (4 * s))
        else:
            s = math.sqrt(((1 + r22) - r00) - r11) * 0.5
            rot = ((r02 + r20) / (4 * s), (r21 + r12) / (4 * s), s, (r10 - r01) / (4 * s))
    return [(m[12], m[13], m[14], 0.0), rot, (sx, sy, sz, 0.0)]


def recompose(t, r, s, style):
    b = identity()
    if style == "eulerAngles":
        cx, sxx = math.cos(r[0]), math.sin(r[0])
        cy, syy = math.cos(r[1]), math.sin(r[1])
        cz, szz = math.cos(r[2]), math.sin(r[2])
        b[0], b[1], b[2] = cy * cz, cy * szz, -syy
        b[4], b[5], b[6] = sxx * syy * cz - cx * szz, cx * cz + sxx * syy * szz, sxx * cy
        b[8], b[9], b[10] = cx * syy * cz + sxx * szz, cx * syy * szz - sxx * cz, cx * cy
    else:
        if style == "axisAngle":
            h = r[3] * 0.5
            x, y, z, w = r[0] * math.sin(h), r[1] * math.sin(h), r[2] * math.sin(h), math.cos(h)
        else:
            x, y, z, w = r
        b[0] = (1 - 2 * y * y) - 2 * z * z
        b[1] = 2 * x * y + 2 * z * w
        b[2] = 2 * x * z - 2 * y * w
        b[4] = 2 * x * y - 2 * z * w
        b[5] = (1 - 2 * x * x) - 2 * z * z
        b[6] = 2 * y * z + 2 * x * w
        b[8] = 2 * x * z + 2 * y * w
        b[9] = 2 * y * z - 2 * x * w
        b[10] = (1 - 2 * x * x) - 2 * y * y
    sc = identity()
    sc[0], sc[5], sc[10] = s[0], s[1], s[2]
    tm = identity()
    tm[12], tm[13], tm[14] = t[0], t[1], t[2]
    return mul(tm, mul(b, sc))


def row(name, values):
    print(f"// {name}")
    print("{" + ", ".join(hexf(v) for v in values) + "},")


def determinant(m):
    """render::Matrix3D::determinant in float32: the 3x3 block times element 15
    for an affine matrix, else a cofactor expansion along the first row."""
    at = lambda r, c: m[4 * c + r]

    def det3(a, b, c, d, e, f, g, h, i):
        return f32(f32(f32(a * f32(f32(e * i) - f32(f * h))) - f32(b * f32(f32(d * i) - f32(f * g)))) +
                   f32(c * f32(f32(d * h) - f32(e * g))))

    if m[3] == 0 and m[7] == 0 and m[11] == 0:
        return f32(m[15] * det3(*[at(r, c) for r in range(3) for c in range(3)]))
    det = f32(0)
    for col in range(4):
        minor = [at(r, c) for r in range(1, 4) for c in range(4) if c != col]
        term = f32(at(0, col) * det3(*minor))
        det = f32(det + term) if col % 2 == 0 else f32(det - term)
    return det


def inverse(m):
    """The float32 inverse: each element the cofactor of the transposed
    matrix times 1 / determinant; None when |determinant| <= 1e-11."""
    d = determinant(m)
    if not abs(d) > f32(1e-11):
        return None
    at = lambda r, c: m[4 * c + r]

    def det3(a, b, c, d_, e, f, g, h, i):
        return f32(f32(f32(a * f32(f32(e * i) - f32(f * h))) - f32(b * f32(f32(d_ * i) - f32(f * g)))) +
                   f32(c * f32(f32(d_ * h) - f32(e * g))))

    inv_d = f32(f32(1) / d)
    out = np.zeros(16, dtype=np.float32)
    for r in range(4):
        for c in range(4):
            minor = [at(rr, cc) for rr in range(4) if rr != r for cc in range(4) if cc != c]
            cof = det3(*minor)
            if (r + c) % 2:
                cof = -cof
            out[4 * r + c] = f32(cof * inv_d)
    return out


def main():
    M0 = np.array([2, 0.5, -1, 0, 0.25, 3, 0.125, 0, -0.75, 1.5, 1.25, 0, 10.1, -20.2, 30.3, 1], dtype=np.float32)
    print("// M0 (stored through rawData)")
    row("M0", M0)
    row("appendRotation(90, Z_AXIS) on the identity", mul(rotation(90, 0, 0, 1, 0, 0, 0), identity()))
    row("M0.appendRotation(37, (1, 2, 3), pivot (4, 5, 6))", mul(rotation(37, 1, 2, 3, 4, 5, 6), M0))
    row("M0.appendRotation(-120, (0, 0, 0)): zero axis", mul(rotation(-120, 0, 0, 0, 0, 0, 0), M0))
    row("M0.append(M0)", mul(M0, M0))
    row("M0.prependScale(2, -3, 0.5)", mul(M0, np.array([2, 0, 0, 0, 0, -3, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1], dtype=np.float32)))
    inv = np.linalg.inv(M0.astype(np.float64).reshape(4, 4).T).T.reshape(16).astype(np.float32)
    row("inverse of M0 (float64 inverse, rounded to float32)", inv)
    vin = [1.5, -2.0, 3.25, 100.0, 0.1, -7.0, 9.0]
    m = [float(v) for v in M0]
    out = []
    for k in range(len(vin) // 3):
        x, y, z = vin[3 * k:3 * k + 3]
        out += [((x * m[0] + y * m[4]) + z * m[8]) + m[12], ((x * m[1] + y * m[5]) + z * m[9]) + m[13],
                ((x * m[2] + y * m[6]) + z * m[10]) + m[14]]
    row("M0.transformVectors(" + str(vin) + ")", out)
    for style in ["eulerAngles", "axisAngle", "quaternion"]:
        parts = decompose(M0, style)
        row(f"M0.decompose({style})", [v for p in parts for v in p])
        row(f"recompose(decompose(M0, {style}), {style})", recompose(parts[0], parts[1], parts[2], style))
    NEG = np.array([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, 0, 0, 0, 0, 1], dtype=np.float32)
    row("decompose(eulerAngles) of diag(1, 1, -2)", [v for p in decompose(NEG, "eulerAngles") for v in p])
    row("recompose axis-angle with axis of length 2, angle 1",
        recompose((1, 2, 3), (0, 2, 0, 1.0), (1, 1, 1), "axisAngle"))


if __name__ == "__main__":
    main()
