// The options of a printed page.
package flash.printing {

public class PrintJobOptions {
    public var printAsBitmap:Boolean;

    public function PrintJobOptions(printAsBitmap:Boolean = false) {
        this.printAsBitmap = printAsBitmap;
    }
}

}
