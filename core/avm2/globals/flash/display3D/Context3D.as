package flash.display3D {

import __vindle__.stub_getter;
import __vindle__.stub_method;
import __vindle__.stub_setter;
import flash.display.BitmapData;
import flash.display.Stage3D;
import flash.display3D.textures.CubeTexture;
import flash.display3D.textures.RectangleTexture;
import flash.display3D.textures.Texture;
import flash.display3D.textures.TextureBase;
import flash.display3D.textures.VideoTexture;
import flash.events.EventDispatcher;
import flash.geom.Matrix3D;
import flash.geom.Rectangle;
import flash.utils.ByteArray;

// A renderer context made by a Stage3D layer. Every native hands the renderer
// one operation; the render state lives there.
[Native(instance="abstract_class_allocator")]
public final class Context3D extends EventDispatcher {
    private var _enableErrorChecking:Boolean = false;

    public function Context3D() {
        super();
    }

    public static function get supportsVideoTexture():Boolean {
        return false;
    }

    [Native] public native function get profile():String;
    [Native] public native function dispose(recreate:Boolean = true):void;

    public function get driverInfo():String {
        stub_getter("flash.display3D.Context3D", "driverInfo");
        return "Dummy Vindle driver";
    }

    public function get enableErrorChecking():Boolean {
        return this._enableErrorChecking;
    }
    public function set enableErrorChecking(value:Boolean):void {
        this._enableErrorChecking = value;
    }

    public function get backBufferWidth():int {
        stub_getter("flash.display3D.Context3D", "backBufferWidth");
        return 2048;
    }
    public function get backBufferHeight():int {
        stub_getter("flash.display3D.Context3D", "backBufferHeight");
        return 2048;
    }
    public function get maxBackBufferWidth():int {
        stub_getter("flash.display3D.Context3D", "maxBackBufferWidth");
        return 2048;
    }
    public function set maxBackBufferWidth(value:int):void {
        stub_setter("flash.display3D.Context3D", "maxBackBufferWidth");
    }
    public function get maxBackBufferHeight():int {
        stub_getter("flash.display3D.Context3D", "maxBackBufferHeight");
        return 2048;
    }
    public function set maxBackBufferHeight(value:int):void {
        stub_setter("flash.display3D.Context3D", "maxBackBufferHeight");
    }

    public function get totalGPUMemory():Number {
        stub_getter("flash.display3D.Context3D", "totalGPUMemory");
        return 0;
    }

    public function createVideoTexture():VideoTexture {
        stub_method("flash.display3D.Context3D", "createVideoTexture");
        return null;
    }

    [Native] public native function configureBackBuffer(width:int, height:int, antiAlias:int,
                                                        enableDepthAndStencil:Boolean = true,
                                                        wantsBestResolution:Boolean = false,
                                                        wantsBestResolutionOnBrowserZoom:Boolean = false):void;
    [Native] public native function clear(red:Number = 0, green:Number = 0, blue:Number = 0, alpha:Number = 1,
                                          depth:Number = 1, stencil:uint = 0, mask:uint = 0xFFFFFFFF):void;
    [Native] public native function setBlendFactors(sourceFactor:String, destinationFactor:String):void;
    [Native] public native function setColorMask(red:Boolean, green:Boolean, blue:Boolean, alpha:Boolean):void;
    [Native] public native function setDepthTest(depthMask:Boolean, passCompareMode:String):void;
    [Native] public native function setCulling(triangleFaceToCull:String):void;
    [Native] public native function setScissorRectangle(rectangle:Rectangle):void;
    [Native] public native function setStencilActions(triangleFace:String = "frontAndBack",
                                                      compareMode:String = "always",
                                                      actionOnBothPass:String = "keep",
                                                      actionOnDepthFail:String = "keep",
                                                      actionOnDepthPassStencilFail:String = "keep"):void;
    [Native] public native function setStencilReferenceValue(referenceValue:uint, readMask:uint = 255,
                                                             writeMask:uint = 255):void;
    [Native] public native function setSamplerStateAt(sampler:int, wrap:String, filter:String,
                                                      mipfilter:String):void;
    [Native] public native function setRenderToTexture(texture:TextureBase, enableDepthAndStencil:Boolean = false,
                                                       antiAlias:int = 0, surfaceSelector:int = 0,
                                                       colorOutputIndex:int = 0):void;
    [Native] public native function setRenderToBackBuffer():void;
    [Native] public native function present():void;
    [Native] public native function drawToBitmapData(destination:BitmapData):void;

    [Native] public native function createIndexBuffer(numIndices:int, bufferUsage:String = "staticDraw"):IndexBuffer3D;
    [Native] public native function createVertexBuffer(numVertices:int, data32PerVertex:int,
                                                       bufferUsage:String = "staticDraw"):VertexBuffer3D;
    [Native] public native function setVertexBufferAt(index:int, buffer:VertexBuffer3D, bufferOffset:int = 0,
                                                      format:String = "float4"):void;
    [Native] public native function drawTriangles(indexBuffer:IndexBuffer3D, firstIndex:int = 0,
                                                  numTriangles:int = -1):void;

    [Native] public native function createTexture(width:int, height:int, format:String,
                                                  optimizeForRenderToTexture:Boolean,
                                                  streamingLevels:int = 0):Texture;
    [Native] public native function createCubeTexture(size:int, format:String, optimizeForRenderToTexture:Boolean,
                                                      streamingLevels:int = 0):CubeTexture;
    [Native] public native function createRectangleTexture(width:int, height:int, format:String,
                                                           optimizeForRenderToTexture:Boolean):RectangleTexture;
    [Native] public native function setTextureAt(sampler:int, texture:TextureBase):void;

    [Native] public native function createProgram():Program3D;
    [Native] public native function setProgram(program:Program3D):void;
    [Native] public native function setProgramConstantsFromMatrix(programType:String, firstRegister:int,
                                                                  matrix:Matrix3D, transposedMatrix:Boolean = false):void;
    [Native] public native function setProgramConstantsFromVector(programType:String, firstRegister:int,
                                                                  data:Vector.<Number>, numRegisters:int = -1):void;
    [Native] public native function setProgramConstantsFromByteArray(programType:String, firstRegister:int,
                                                                     numRegisters:int, data:ByteArray,
                                                                     byteArrayOffset:uint):void;
}
}
