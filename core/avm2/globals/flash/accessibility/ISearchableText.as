package flash.accessibility {

public interface ISearchableText {
    function get searchText():String;
}
}
